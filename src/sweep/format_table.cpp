// SPDX-License-Identifier: BSD-3-Clause
// The table: a header naming the machine and the measuring method, then per operation one
// line per kernel, size and offset.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "registry/registry.h"
#include "sweep/run.h"
#include "sweep/system.h"
#include "sweep/timing.h"

namespace crcpop::sweep {

namespace {

[[gnu::format(printf, 2, 3)]] void add(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

const char* bracket_text(Timer t) {
    switch (t) {
        case Timer::rdtscp: return "LFENCE;RDTSC;LFENCE before, RDTSCP;LFENCE after";
        case Timer::lfence: return "LFENCE;RDTSC;LFENCE at both ends";
        case Timer::cpuid: return "CPUID;RDTSC at both ends, as the report";
        case Timer::cntvct: return "ISB;MRS CNTVCT_EL0;ISB before, ISB;MRS CNTVCT_EL0 after";
    }
    return "";
}

std::string huge_page_text(const Context& c) {
    if (!c.huge_pages_asked) return "huge pages not asked for";
    if (!c.huge_page_bytes) return "huge pages asked for; how many back it is not known here";
    char text[160];
    std::snprintf(text, sizeof text, "huge pages asked for; they back %.1f MiB of its mapping",
                  static_cast<double>(*c.huge_page_bytes) / (1 << 20));
    return text;
}

}  // namespace

std::string format_table(const Run& run) {
    const Context& c = run.context;
    std::string out;
    add(out, "crcpop-sweep %s, %s, %s\n", c.version.c_str(), c.date.c_str(), c.host_name.c_str());
    add(out, "processor: %s; pinned to logical processor %u of %u\n", c.brand.c_str(), c.cpu, c.num_cpus);
    add(out, "counter: %.3f MHz %s; core cycles per tick %.3f at start, %.3f at end\n", c.tsc_hz / 1e6,
        counter_rate_text().c_str(), c.cycles_per_tick, c.cycles_per_tick_end);
    const std::string alone = alone_adds_per_cycle == throughput_chains
                                  ? std::to_string(throughput_chains)
                                  : std::to_string(alone_adds_per_cycle) + " to " + std::to_string(throughput_chains);
    add(out,
        "throughput: %.2f independent additions per core cycle at start, %.2f at end (%d chains: a core of "
        "its own retires %s)\n",
        c.adds_per_cycle, c.adds_per_cycle_end, throughput_chains, alone.c_str());
    add(out, "timer: %s (%s); bracket %.0f ticks (fewest of %u; median %.0f); counter step %.1f ticks\n",
        timer_name(c.timer), bracket_text(c.timer), c.bracket_ticks, bracket_count, c.bracket_median_ticks,
        c.counter_step);
    add(out, "buffer: %llu bytes; %s\n", static_cast<unsigned long long>(c.buffer_bytes), huge_page_text(c).c_str());
    if (c.mode == Mode::batch) {
        add(out,
            "mode: batch, %u samples per cell (or %.3g s of them), each of k back-to-back calls; ticks per call = "
            "(sample - bracket) / k\n",
            c.samples, c.budget_seconds);
    } else if (c.mode == Mode::chain) {
        add(out,
            "mode: chain, %u samples per cell (or %.3g s of them), each of k calls of the register form, each "
            "from the register the one before returned; ticks per call = (sample - bracket) / k\n",
            c.samples, c.budget_seconds);
    } else {
        add(out, "mode: call%s, %u samples per cell (or %.3g s of them); ticks per call = sample - bracket\n",
            c.cold ? " (cold: the range flushed from every cache level before each call)" : "", c.samples,
            c.budget_seconds);
    }
    if (c.repetitions > 1 || c.interleave) {
        std::string order =
            c.interleave ? "interleaved: all repetitions of all cells in a random order, seed " + std::to_string(c.seed)
                         : "each cell's back to back";
        add(out, "repetitions: %u per cell, %s%s\n", c.repetitions, order.c_str(),
            c.repetitions > 1 ? "; fewest, median and spread over the repetitions' medians" : "");
    }
    if (c.paired) {
        add(out,
            "paired: each size and offset's kernels in turn, one sample of each after another in an order drawn per "
            "repetition (seed %llu); ratios of samples side by side, %s\n",
            static_cast<unsigned long long>(c.seed),
            c.baseline ? (std::string("each against ") + c.baseline->id).c_str() : "every two kernels");
    }
    if (c.empty) {
        add(out, "empty call: timed as the kernels of its form are; 'above' is a call's ticks above it%s\n",
            c.paired ? ", the median of the samples side by side" : ", the difference of the medians");
    }
    for (const std::string& w : c.warnings) add(out, "warning: %s\n", w.c_str());

    int width = 6;
    for (const Cell& cell : run.cells) width = std::max(width, static_cast<int>(std::string(cell.kernel->id).size()));
    const Operation ops[] = {Operation::crc32c, Operation::popcount, Operation::read, Operation::copy};
    const auto section = [&](const char* title, const auto& in_it) {
        if (std::none_of(run.cells.begin(), run.cells.end(), in_it)) return;
        add(out, "\n%s\n", title);
        add(out, "%-*s %10s %6s %12s %12s %9s %9s %8s %7s %8s %8s %10s", width, "kernel", "size", "offset", "fewest",
            "median", "ticks/B", "cycles/B", "GB/s", "spread", "samples", "calls", "result");
        if (c.empty) add(out, " %9s %9s", "above", "cyc.above");
        add(out, "  %s\n", "marks");
        for (const Cell& cell : run.cells) {
            if (!in_it(cell)) continue;
            const Summary& s = cell.summary;
            const PerByte median = per_byte(c, cell.size, s.median);
            const auto samples = static_cast<unsigned>(cell.samples);
            char rate[32] = "-";  // no rate of a median under one counter step, nor of the empty call
            if (median_resolved(cell) && !is_empty_call(*cell.kernel))
                std::snprintf(rate, sizeof rate, "%.3f", median.bytes_per_second / 1e9);
            add(out, "%-*s %10u %6u %12.1f %12.1f %9.4f %9.4f %8s %6.1f%% %8u %8u   %08x", width, cell.kernel->id,
                cell.size, cell.offset, s.fewest, s.median, median.ticks, median.cycles, rate, 100 * s.spread(),
                samples, cell.k, static_cast<unsigned>(cell.result));
            if (c.empty) {
                if (cell.empty) {
                    add(out, " %9.1f %9.1f", cell.above_empty.median, cell.above_empty.median * c.cycles_per_tick);
                } else {
                    add(out, " %9s %9s", "-", "-");
                }
            }
            add(out, "  %s\n", cell_marks(cell).c_str());
        }
    };
    for (const Operation op : ops) {
        section(operation_name(op), [&](const Cell& x) { return x.kernel->op == op && !is_empty_call(*x.kernel); });
    }
    section("empty call", [](const Cell& x) { return is_empty_call(*x.kernel); });
    if (!run.pairs.empty()) {
        int against = 7;
        for (const Pair& p : run.pairs)
            against = std::max(against, static_cast<int>(std::string(p.against->id).size()));
        add(out, "\npaired ratios (ticks per call of kernel / of against; p10 and p90 over %s)\n",
            c.repetitions > 1 ? "the repetitions' medians" : "the samples side by side");
        add(out, "%-*s %-*s %10s %6s %9s %9s %9s %7s %7s\n", width, "kernel", against, "against", "size", "offset",
            "ratio", "p10", "p90", "spread", "rounds");
        for (const Pair& p : run.pairs) {
            add(out, "%-*s %-*s %10u %6u %9.4f %9.4f %9.4f %6.1f%% %7u\n", width, p.kernel->id, against, p.against->id,
                p.size, p.offset, p.ratio.median, p.ratio.p10, p.ratio.p90, 100 * p.ratio.spread(),
                static_cast<unsigned>(p.rounds));
        }
    }
    add(out, "\nrun time %.1f s\n", c.run_seconds);
    return out;
}

}  // namespace crcpop::sweep
