// Times every cell: warm-up, the choice of calls per sample, the samples within a time
// budget, and the check of every result against the scalar reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep/run.h"

namespace crcpop::sweep {

struct Setup {
    Timer timer = Timer::rdtscp;  // the one to use: never rdtscp where CPUID has no RDTSCP
    Mode mode = Mode::batch;
    bool cold = false;
    std::uint32_t samples = 31;
    double bracket = 0;           // ticks
    double counter_step = 1;      // ticks
    double tsc_hz = 1e9;
    double budget_seconds = 0.1;  // per cell, for its samples
    bool show_progress = false;
};

// A sample spans at least this many ticks in batch mode; a call-mode cell under this many
// counter steps is near the counter's resolution.
inline constexpr double batch_sample_ticks = 20000;
inline constexpr double near_resolution_steps = 40;

// Fills run.cells. Returns "" or the line naming the first kernel whose result was wrong or
// changed (its size and offset too); timing stops there.
std::string measure(const Setup& setup, const std::vector<const KernelEntry*>& kernels,
                    const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& offsets,
                    const std::uint8_t* buffer, std::vector<Cell>& cells);

}  // namespace crcpop::sweep
