// SPDX-License-Identifier: BSD-3-Clause
// crcpop-sweep: every kernel of the catalogue over any sizes and offsets, timed with a
// bracket whose cost, resolution and noise are measured and shown.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "careful_output/careful_output.h"
#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crc32c/crc32c.h"
#include "registry/registry.h"
#include "sweep/buffer_bytes.h"
#include "sweep/list.h"
#include "sweep/options.h"
#include "sweep/run.h"
#include "sweep/runner.h"
#include "sweep/system.h"
#include "sweep/timing.h"
#include "sweep/verify.h"

#ifndef CRCPOP_VERSION
#define CRCPOP_VERSION "unknown"
#endif
#ifndef CRCPOP_BUILD_TYPE
#define CRCPOP_BUILD_TYPE "unknown"
#endif

namespace {

using namespace crcpop;
using namespace crcpop::sweep;

void say(const char* kind, const std::string& text) {
    std::fprintf(stderr, "crcpop-sweep: %s%s\n", kind, text.c_str());
}

constexpr std::size_t slack = 4096;  // past the last byte: room for the masked kernels' last unit

std::string shared_core_warning(double adds_per_cycle, const char* when) {
    if (adds_per_cycle >= shared_core_adds_per_cycle) return {};
    char text[300];
    std::snprintf(text, sizeof text,
                  "the throughput probe retired %.2f independent additions per core cycle %s, well below the %d of a "
                  "core of its own: the core is shared (another guest's load on its other logical processor), and "
                  "throughput-bound figures are low",
                  adds_per_cycle, when, alone_adds_per_cycle);
    return text;
}

int sweep_main(int argc, char** argv) {
    const std::uint64_t start_ns = monotonic_ns();
    const Parsed parsed = parse_options(argc, argv);
    if (parsed.action != Parsed::Action::run) {
        careful::write_stdout(parsed.text);
        return exit_success;
    }
    const Options& o = parsed.options;
    const bool timed = !o.list && !o.verify;
    const std::vector<const KernelEntry*> named = select_kernels(o);

    // Everything the OS may refuse, before the processor is probed.
    careful::OutputFile output(o.output, "--output '" + o.output + "'");
    const auto finish = [&output](const std::string& text) {
        output.write(text);
        output.commit();
    };
    const std::uint32_t pinned = pin_thread(o.cpu);
    VerifyPlan plan;
    std::size_t bytes = 0;
    if (o.verify) {
        plan = plan_verify(named, o.sizes, o.offsets);
        bytes = plan.bytes;
    } else if (timed) {
        bytes = std::size_t{o.sizes.back()} + o.offsets.back();
    }
    std::unique_ptr<Buffer> buffer, destination;
    if (!o.list) {
        buffer = std::make_unique<Buffer>(bytes + slack);
        fill_buffer_bytes(buffer->data(), buffer->size());  // and so every page is touched
        // A copy writes to a buffer of its own, as large, touched here too.
        if (std::any_of(named.begin(), named.end(), [](const KernelEntry* k) { return k->op == Operation::copy; })) {
            destination = std::make_unique<Buffer>(bytes + slack);
            std::memset(destination->data(), 0, destination->size());
        }
    }

    const cpu::Features features = cpu::detect();
    if (o.list) {
        for (const std::string& note : forced_kernel_notes(features)) say("note: ", note);
        finish(format_list(o.format, named, features));
        return exit_success;
    }
    std::vector<const KernelEntry*> kernels;
    for (const KernelEntry* k : named) {
        if (features.can_run(k->needs)) {
            kernels.push_back(k);
        } else if (!o.patterns.empty()) {
            say("note: ", std::string("leaving out ") + k->id +
                              ", which cannot run here: " + runnable_text(*k, features).substr(4));
        }
    }
    if (kernels.empty()) throw UsageError("--kernels: no kernel left that this processor can run");
    const KernelEntry* baseline = nullptr;
    if (!o.baseline.empty()) {
        for (const KernelEntry* k : kernels) {
            if (o.baseline == k->id) baseline = k;
        }
        if (baseline == nullptr) {
            throw UsageError("--baseline '" + o.baseline +
                             "': not among the kernels timed here (--kernels must name it, and "
                             "this processor run it)");
        }
    }
    if (o.empty) {
        // The empty call of each form the kernels are called in, after them.
        std::vector<const KernelEntry*> empties;
        for (const KernelEntry* k : kernels) {
            const KernelEntry* e = &empty_call_for(*k);
            if (std::find(empties.begin(), empties.end(), e) == empties.end()) empties.push_back(e);
        }
        std::sort(empties.begin(), empties.end());
        kernels.insert(kernels.end(), empties.begin(), empties.end());
    }
    if (o.paired && kernels.size() < 2) {
        throw UsageError("--paired: one kernel to time here; pairs need two or more (or --empty beside one)");
    }
    build_crc_table();
    build_slicing_tables();

    if (o.verify) {
        std::string text;
        const std::string failure =
            verify(plan, kernels, buffer->data(), destination ? destination->data() : nullptr, text);
        finish(text);
        if (!failure.empty()) {
            say("", failure);
            return exit_wrong_result;
        }
        return exit_success;
    }

    Run run;
    Context& c = run.context;
    c.version = CRCPOP_VERSION;
    c.build_type = CRCPOP_BUILD_TYPE;
    c.date = now_iso8601();
    c.host_name = host_name();
    c.executable = argv[0];
    c.brand = features.brand;
    c.num_cpus = machine_cpus();
    c.cpu = pinned;
    c.mode = o.mode;
    c.cold = o.cold;
    c.samples = o.samples;
    c.budget_seconds = o.budget;
    c.repetitions = o.repetitions;
    c.interleave = o.interleave;
    c.paired = o.paired;
    c.baseline = baseline;
    c.empty = o.empty;
    if (o.interleave || o.paired) {
        c.seed = o.seed ? *o.seed : splitmix64_word(static_cast<std::uint64_t>(std::time(nullptr)), monotonic_ns());
        say("note: ", std::string(o.interleave ? "interleaved" : "paired") + " in the order of seed " +
                          std::to_string(c.seed) + " (--seed " + std::to_string(c.seed) + " repeats it)");
    }
    c.timer_requested = o.timer;
    c.caches = cache_levels();
    c.buffer_bytes = buffer->size();
    c.huge_pages_asked = buffer->huge_pages_asked();
    c.huge_page_bytes = buffer->huge_page_bytes();
    if (c.huge_pages_asked && c.huge_page_bytes && *c.huge_page_bytes == 0) {
        c.warnings.push_back("huge pages were asked for the buffer of " + std::to_string(c.buffer_bytes) +
                             " bytes, but the kernel gave none (transparent huge pages are off for the system or for "
                             "this process): every 4 KiB page takes a TLB entry of its own");
    }
    const TimerChoice timer = choose_timer(o.timer, features);
    c.timer = timer.timer;
    c.warnings.insert(c.warnings.end(), timer.warnings.begin(), timer.warnings.end());
    const std::string governor = scaling_governor(pinned);
    c.cpu_scaling_enabled = !governor.empty() && governor != "performance";
    if (c.cpu_scaling_enabled) {
        c.warnings.push_back("the frequency-scaling governor of logical processor " + std::to_string(pinned) + " is '" +
                             governor + "', not 'performance'");
    }
    if (c.build_type != "Release") {
        c.warnings.push_back(
            "not a release build (" +
            (c.build_type.empty() ? std::string("no CMAKE_BUILD_TYPE, so no optimisation flags") : c.build_type) + ")");
    }
    for (const std::string& w : c.warnings) say("warning: ", w);

    // The machine's measures, each after a warm-in of its own.
    c.tsc_hz = measure_tsc_hz(0.1);
    c.cycles_per_tick = measure_cycles_per_tick();
    c.adds_per_cycle = measure_adds_per_cycle(c.cycles_per_tick);
    if (const std::string w = shared_core_warning(c.adds_per_cycle, "at start"); !w.empty()) {
        c.warnings.push_back(w);
        say("warning: ", w);
    }
    measure_bracket(c.timer, 1000);
    const Bracket bracket = measure_bracket(c.timer, bracket_count);
    c.bracket_ticks = static_cast<double>(bracket.fewest);
    c.bracket_median_ticks = bracket.median;
    c.counter_step = measure_counter_step();

    const std::string failure = measure(c, stderr_is_terminal(), kernels, o.sizes, o.offsets, buffer->data(),
                                        destination ? destination->data() : nullptr, run.cells);
    if (!failure.empty()) {
        say("", failure);
        return exit_wrong_result;
    }
    pair_up(run);
    c.cycles_per_tick_end = measure_cycles_per_tick();
    c.adds_per_cycle_end = measure_adds_per_cycle(c.cycles_per_tick_end);
    if (const std::string w = shared_core_warning(c.adds_per_cycle_end, "at the end"); !w.empty()) {
        c.warnings.push_back(w);
        say("warning: ", w);
    }
    const double moved = std::fabs(c.cycles_per_tick_end - c.cycles_per_tick) / c.cycles_per_tick;
    if (moved > 0.03) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "core cycles per tick moved from %.3f to %.3f (%.1f%%) during the run: the core clock changed",
                      c.cycles_per_tick, c.cycles_per_tick_end, 100 * moved);
        c.warnings.push_back(text);
        say("warning: ", text);
    }
    c.run_seconds = static_cast<double>(monotonic_ns() - start_ns) * 1e-9;
    switch (o.format) {
        case Format::table: finish(format_table(run)); break;
        case Format::csv: finish(format_csv(run)); break;
        case Format::json: finish(format_json(run)); break;
    }
    return exit_success;
}

}  // namespace

int main(int argc, char** argv) {
    careful::prepare_standard_streams();
    try {
        return sweep_main(argc, argv);
    } catch (const careful::OutputError& e) {
        say("", e.what());
        return e.kind() == careful::OutputError::Kind::bad_name ? exit_bad_input : exit_system_failure;
    } catch (const UsageError& e) {
        say("", e.what());
        return exit_bad_input;
    } catch (const SystemError& e) {
        say("", e.what());
        return exit_system_failure;
    } catch (const std::bad_alloc&) {
        say("", "out of memory");
        return exit_system_failure;
    } catch (const std::exception& e) {
        say("", e.what());
        return exit_system_failure;
    }
}
