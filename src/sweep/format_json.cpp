// SPDX-License-Identifier: BSD-3-Clause
// JSON in the layout Google Benchmark writes, so that its tools (compare.py) read our runs: per
// cell one entry per repetition (with a single repetition, one per sample), then the aggregates,
// each field of each aggregate the statistic of that same field over the entries.
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "sweep/run.h"
#include "sweep/timing.h"

namespace crcpop::sweep {

namespace {

using Json = nlohmann::ordered_json;

std::string cell_name(const Cell& cell) {
    std::string name = std::string(cell.kernel->id) + "/" + std::to_string(cell.size);
    if (cell.offset != 0) name += "/offset:" + std::to_string(cell.offset);
    return name;
}

Json context_json(const Context& c) {
    Json j;
    j["date"] = c.date;
    j["host_name"] = c.host_name;
    j["executable"] = c.executable;
    j["num_cpus"] = c.num_cpus;
    j["mhz_per_cpu"] = static_cast<long>(std::lround(c.tsc_hz / 1e6));
    j["cpu_scaling_enabled"] = c.cpu_scaling_enabled;
    Json caches = Json::array();
    for (const CacheLevel& l : c.caches) {
        caches.push_back({{"type", l.type}, {"level", l.level}, {"size", l.size}, {"num_sharing", l.num_sharing}});
    }
    j["caches"] = caches;
    // Google Benchmark names its own library's build here; ours is named as CMake names it.
    j["library_build_type"] = c.build_type;
    j["brand"] = c.brand;
    j["cpu"] = c.cpu;
    j["tsc_hz"] = c.tsc_hz;
    j["cycles_per_tick"] = c.cycles_per_tick;
    j["cycles_per_tick_end"] = c.cycles_per_tick_end;
    j["adds_per_cycle"] = c.adds_per_cycle;
    j["adds_per_cycle_end"] = c.adds_per_cycle_end;
    j["adds_per_cycle_alone"] = alone_adds_per_cycle;  // the fewest a core of its own retires
    j["adds_per_cycle_warn_below"] = shared_core_adds_per_cycle;
    j["timer"] = timer_name(c.timer);
    j["timer_requested"] = timer_name(c.timer_requested);
    j["mode"] = mode_name(c.mode);
    j["cold"] = c.cold;
    j["samples"] = c.samples;
    j["budget_seconds"] = c.budget_seconds;
    j["repetitions"] = c.repetitions;
    j["interleave"] = c.interleave;
    if (c.interleave || c.paired) j["seed"] = c.seed;
    j["paired"] = c.paired;
    if (c.baseline) j["baseline"] = c.baseline->id;
    j["empty_call"] = c.empty;
    j["bracket_ticks"] = c.bracket_ticks;
    j["bracket_median_ticks"] = c.bracket_median_ticks;
    j["brackets"] = bracket_count;
    j["counter_step"] = c.counter_step;
    j["buffer_bytes"] = c.buffer_bytes;
    j["huge_pages_asked"] = c.huge_pages_asked;
    if (c.huge_page_bytes) {
        j["huge_page_bytes"] = *c.huge_page_bytes;
    } else {
        j["huge_page_bytes"] = nullptr;  // not known on this system
    }
    j["warnings"] = c.warnings;
    j["version"] = c.version;
    j["build_type"] = c.build_type;
    j["run_time_s"] = c.run_seconds;
    return j;
}

// The fields every entry carries, each a figure of the entry's ticks per call.
struct Fields {
    double time, ticks_per_byte, cycles_per_byte, bytes_per_second;
    bool rate;  // false: under the counter's resolution, so no rate
};

Fields fields_of(const Context& c, const Cell& cell, const Value& v) {
    const PerByte k = per_byte(c, cell.size, v.ticks);
    return {nanoseconds(c, v.ticks), k.ticks, k.cycles, k.bytes_per_second, !v.below && v.ticks > 0};
}

}  // namespace

std::string format_json(const Run& run) {
    const Context& c = run.context;
    Json benchmarks = Json::array();
    int family = -1, instance = 0;
    const KernelEntry* last = nullptr;
    for (const Cell& cell : run.cells) {
        if (cell.kernel != last) {
            last = cell.kernel;
            ++family;
            instance = 0;
        }
        const std::string name = cell_name(cell);
        const auto n = static_cast<int>(cell.values.size());
        const auto base = [&](const std::string& entry_name, const char* run_type) {
            Json j;
            j["name"] = entry_name;
            j["family_index"] = family;
            j["per_family_instance_index"] = instance;
            j["run_name"] = name;
            j["run_type"] = run_type;
            j["repetitions"] = n;
            // Ours, beside Google Benchmark's fields: what the plots and bench scripts group by.
            j["kernel"] = cell.kernel->id;
            j["op"] = op_text(*cell.kernel);
            j["owner"] = owner_name(cell.kernel->owner);
            j["size"] = cell.size;
            j["offset"] = cell.offset;
            return j;
        };
        std::vector<Fields> all;
        for (int i = 0; i < n; ++i) {
            const Value& v = cell.values[i];
            const Fields f = fields_of(c, cell, v);
            all.push_back(f);
            Json j = base(name, "iteration");
            j["repetition_index"] = i;
            j["threads"] = 1;
            j["iterations"] = std::uint64_t{v.samples} * cell.k;  // calls behind the entry
            j["real_time"] = f.time;
            j["cpu_time"] = f.time;  // one pinned thread: its processor time is the elapsed time
            j["time_unit"] = "ns";
            if (f.rate) j["bytes_per_second"] = f.bytes_per_second;
            j["ticks_per_byte"] = f.ticks_per_byte;
            j["cycles_per_byte"] = f.cycles_per_byte;
            j["result"] = cell.result;
            j["samples"] = v.samples;
            j["run_order"] = v.order;
            if (v.below) j["below_resolution"] = true;
            benchmarks.push_back(j);
        }

        // Each field over the entries' values of that same field; a rate only over the entries
        // that have one.
        std::vector<double> times, tpb, cpb, bps;
        for (const Fields& f : all) {
            times.push_back(f.time);
            tpb.push_back(f.ticks_per_byte);
            cpb.push_back(f.cycles_per_byte);
            if (f.rate) bps.push_back(f.bytes_per_second);
        }
        const Summary st = summarize(times), sp = summarize(tpb), sc = summarize(cpb), sb = summarize(bps);
        const auto aggregate = [&](const char* which, const char* unit,
                                   const std::function<double(const Summary&)>& of) {
            Json j = base(name + "_" + which, "aggregate");
            j["threads"] = 1;
            j["aggregate_name"] = which;
            j["aggregate_unit"] = unit;
            j["iterations"] = n;
            j["real_time"] = of(st);
            j["cpu_time"] = of(st);
            j["time_unit"] = "ns";
            if (!bps.empty()) j["bytes_per_second"] = of(sb);
            j["ticks_per_byte"] = of(sp);
            j["cycles_per_byte"] = of(sc);
            j["result"] = cell.result;  // the same in every entry: the kernel's result, checked, not a figure
            benchmarks.push_back(j);
        };
        aggregate("mean", "time", [](const Summary& s) { return s.mean; });
        aggregate("median", "time", [](const Summary& s) { return s.median; });
        aggregate("stddev", "time", [](const Summary& s) { return s.stddev; });
        aggregate("cv", "percentage", [](const Summary& s) { return s.cv(); });
        aggregate("min", "time", [](const Summary& s) { return s.fewest; });
        aggregate("max", "time", [](const Summary& s) { return s.largest; });
        ++instance;
    }
    Json doc;
    doc["context"] = context_json(c);
    doc["benchmarks"] = benchmarks;
    // Beside Google Benchmark's layout: each cell's ticks per call above the empty call, and the
    // paired ratios.
    if (c.empty) {
        Json above = Json::array();
        for (const Cell& cell : run.cells) {
            if (!cell.empty) continue;
            above.push_back({{"kernel", cell.kernel->id},
                             {"empty", cell.empty->id},
                             {"size", cell.size},
                             {"offset", cell.offset},
                             {"ticks", cell.above_empty.median},
                             {"ticks_p10", cell.above_empty.p10},
                             {"ticks_p90", cell.above_empty.p90},
                             {"cycles", cell.above_empty.median * c.cycles_per_tick}});
        }
        doc["above_empty"] = above;
    }
    if (c.paired) {
        Json pairs = Json::array();
        for (const Pair& p : run.pairs) {
            pairs.push_back({{"kernel", p.kernel->id},
                             {"against", p.against->id},
                             {"size", p.size},
                             {"offset", p.offset},
                             {"ratio", p.ratio.median},
                             {"ratio_p10", p.ratio.p10},
                             {"ratio_p90", p.ratio.p90},
                             {"ratio_min", p.ratio.fewest},
                             {"ratio_max", p.ratio.largest},
                             {"rounds", p.rounds}});
        }
        doc["pairs"] = pairs;
    }
    // The host's name, the program's path and the processor's brand are bytes the OS gives: one
    // that is not UTF-8 is replaced (U+FFFD) rather than losing the run.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace crcpop::sweep
