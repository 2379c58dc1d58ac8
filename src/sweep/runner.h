// SPDX-License-Identifier: BSD-3-Clause
// Times every cell: warm-up, the choice of calls per sample, the samples within a time
// budget, and the check of every result against the scalar reference; each cell as many times
// as the run's repetitions, in the order of the cells or, interleaved, in a random one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep/run.h"

namespace crcpop::sweep {

// A sample spans at least this many ticks in batch and chain mode; a call-mode cell under this
// many counter steps is near the counter's resolution.
inline constexpr double batch_sample_ticks = 20000;
inline constexpr double near_resolution_steps = 40;

// Fills run.cells. Returns "" or the line naming the first kernel whose result was wrong or
// changed (its size and offset too); timing stops there.
// The timer, mode, samples, budget, repetitions, order, bracket and counter step come from the
// run's context, as measured and shown; the context's timer is never rdtscp where CPUID has no
// RDTSCP, and in chain mode every kernel has a register form or is a copy.
// A copy copies from `buffer` to the same offset of `destination`, a buffer of its own as large
// (nullptr when no kernel is a copy).
std::string measure(const Context& context, bool show_progress, const std::vector<const KernelEntry*>& kernels,
                    const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& offsets,
                    const std::uint8_t* buffer, std::uint8_t* destination, std::vector<Cell>& cells);

// 0 .. count - 1 in the random order `seed` gives (Fisher-Yates over splitmix64), the same on
// every platform: the order in which an interleaved run takes its measurements.
std::vector<std::uint32_t> shuffled(std::uint32_t count, std::uint64_t seed);

}  // namespace crcpop::sweep
