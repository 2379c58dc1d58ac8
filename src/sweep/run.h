// SPDX-License-Identifier: BSD-3-Clause
// One sweep's results and the conditions they were measured under: what every output
// format writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "sweep/options.h"
#include "sweep/statistics.h"
#include "sweep/system.h"

namespace crcpop::sweep {

struct Context {
    std::string date, host_name, executable, version, build_type;
    std::string brand;
    std::uint32_t num_cpus = 0;
    std::uint32_t cpu = 0;  // pinned to
    double tsc_hz = 0;
    double cycles_per_tick = 0;  // at start
    double cycles_per_tick_end = 0;
    double adds_per_cycle = 0;  // the throughput probe, at start
    double adds_per_cycle_end = 0;
    Timer timer = Timer::rdtscp;  // the one used
    Timer timer_requested = Timer::rdtscp;
    Mode mode = Mode::batch;
    bool cold = false;
    std::uint32_t samples = 0;  // asked for per cell and repetition
    double budget_seconds = 0;  // of sampling per cell and repetition
    std::uint32_t repetitions = 1;
    bool interleave = false;
    std::uint64_t seed = 0;                 // of the interleaved order and the paired turns
    bool paired = false;                    // the kernels of a size and offset sample by sample in turn
    const KernelEntry* baseline = nullptr;  // paired: the ratios' denominator; nullptr: every pair
    bool empty = false;                     // the empty call measured beside the kernels
    double bracket_ticks = 0;               // the fewest, subtracted from every sample
    double bracket_median_ticks = 0;
    double counter_step = 0;
    bool cpu_scaling_enabled = false;
    std::uint64_t buffer_bytes = 0;
    bool huge_pages_asked = false;
    std::optional<std::uint64_t> huge_page_bytes;  // backed by huge pages; empty: not known
    std::vector<CacheLevel> caches;
    std::vector<std::string> warnings;
    double run_seconds = 0;  // the whole run, start-up included
};

// One measurement of a cell: its warm-up, then its samples within the time budget.
struct Repetition {
    std::vector<double> figures;      // ticks per call of each sample, bracket subtracted, at least 0
    std::vector<std::uint8_t> below;  // per sample: under one counter step, no figure to take a rate of
    Summary summary;                  // over the figures
    std::uint32_t order = 0;          // its place among all the run's measurements, from 0
    bool capped = false;              // the time budget stopped it short of --samples
};

// What a cell's entries and aggregates are over: every sample of its one repetition, or, with
// several, each repetition's median.
struct Value {
    double ticks = 0;           // per call
    bool below = false;         // under the counter's resolution: left out of the rates
    std::uint32_t samples = 0;  // behind it (1 for a sample)
    std::uint32_t order = 0;    // of its repetition
};

struct Cell {
    const KernelEntry* kernel = nullptr;
    std::uint32_t size = 0, offset = 0;
    std::uint32_t k = 1;       // calls per sample, the same in every repetition
    std::uint32_t result = 0;  // the kernel's result over the range (checked in every call)
    double resolution = 0;     // ticks per call below which a sample is under one counter step
    std::vector<Repetition> repetitions;
    // Set by summarize_cell:
    std::vector<Value> values;
    Summary summary;                // of the values' ticks
    std::uint32_t samples = 0;      // over every repetition
    bool below_resolution = false;  // some value is under one counter step
    bool near_resolution = false;   // call mode, median under 40 counter steps
    bool capped = false;            // some repetition stopped short of --samples
    // Set by pair_up when the empty call was measured, for every other cell: its ticks per call
    // above the empty call of its form at the same size and offset.
    const KernelEntry* empty = nullptr;  // that empty call, or nullptr
    Summary above_empty;
};

// A paired run's ratio of one kernel's ticks per call to another's at one size and offset: per
// repetition the median of the ratios of their samples taken side by side; the summary is over
// those samples' ratios (one repetition) or the repetitions' medians (several).
struct Pair {
    const KernelEntry* kernel = nullptr;
    const KernelEntry* against = nullptr;
    std::uint32_t size = 0, offset = 0;
    Summary ratio;
    std::uint32_t rounds = 0;  // samples side by side behind it
};

// The values, their summary and the marks of a measured cell; near_resolution_ticks is the
// median under which a call-mode cell is near the counter's resolution.
void summarize_cell(Cell& cell, Mode mode, double near_resolution_ticks);

struct Run {
    Context context;
    std::vector<Cell> cells;  // by kernel in catalogue order, then size, then offset
    std::vector<Pair> pairs;  // paired: by size, offset, then kernel
};

// After measure: the run's pairs (paired runs: each kernel against the baseline, or every two
// kernels but the empty calls) and each cell's figure above the empty call (runs with it). Paired,
// both are over samples taken side by side; otherwise the above-empty figure is the difference
// of the medians.
void pair_up(Run& run);

// Derived figures, the same in every format: a call's ticks over `size` bytes as ticks and core
// cycles per byte and bytes per second (0 for no ticks), and ticks as nanoseconds.
struct PerByte {
    double ticks, cycles, bytes_per_second;
};
inline PerByte per_byte(const Context& c, std::uint32_t size, double ticks) {
    return {ticks / size, ticks * c.cycles_per_tick / size, ticks > 0 ? size * c.tsc_hz / ticks : 0};
}
inline double nanoseconds(const Context& c, double ticks) { return c.tsc_hz > 0 ? ticks * 1e9 / c.tsc_hz : 0; }

// Whether a cell's median is at least one counter step: a rate can be taken of it.
inline bool median_resolved(const Cell& cell) {
    return cell.summary.median > 0 && cell.summary.median >= cell.resolution;
}

// The operation a cell's kernel is named by in the CSV and JSON: "empty" for the empty call.
const char* op_text(const KernelEntry& k);

// Marks of a cell, as the table and CSV write them: "", "below-resolution", "near-resolution",
// "budget", joined by '+'; peers carry "peer".
std::string cell_marks(const Cell& cell);

// Each format, whole.
std::string format_table(const Run& run);
std::string format_csv(const Run& run);
std::string format_json(const Run& run);

}  // namespace crcpop::sweep
