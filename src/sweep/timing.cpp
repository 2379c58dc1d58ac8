// SPDX-License-Identifier: BSD-3-Clause
// What is measured about the counter and the core, the same on every instruction set: the
// bracket's cost, the counter's step, core cycles per tick and the throughput probe. The reads
// and additions under them are the instruction set's (sweep/counter.h).
#include "sweep/timing.h"

#include <algorithm>
#include <vector>

#include "sweep/counter.h"

namespace crcpop::sweep {

[[gnu::noinline]] std::uint32_t null_kernel(const std::uint8_t*, std::uint32_t) {
    __asm__ __volatile__("");
    return 0;
}

Bracket measure_bracket(Timer t, std::uint32_t brackets) {
    const CallTimer timer = call_timer(t);
    // Kernel pointers are read from a volatile so that the compiler cannot see which one is called.
    Kernel volatile kernel = null_kernel;
    std::vector<double> all;
    all.reserve(brackets);
    std::uint32_t result;
    for (std::uint32_t i = 0; i < brackets; ++i) all.push_back(static_cast<double>(timer(kernel, nullptr, 0, &result)));
    if (all.empty()) return {};
    std::sort(all.begin(), all.end());
    const std::size_t mid = all.size() / 2;
    const double median = all.size() % 2 ? all[mid] : (all[mid - 1] + all[mid]) / 2;
    return {static_cast<std::uint64_t>(all.front()), median};
}

namespace {

constexpr std::uint32_t chain_rounds = 400;
constexpr std::uint32_t adds_per_round = 1000;

// 400,000 dependent additions of one cycle each.
[[gnu::noinline]] std::uint64_t ticks_of_add_chain() {
    std::uint32_t x = 0;
    const std::uint64_t t0 = read_counter_fenced();
    for (std::uint32_t i = 0; i < chain_rounds; ++i) dependent_adds(x);
    const std::uint64_t t1 = read_counter_fenced();
    return t1 - t0;
}

// The same number of additions in four independent chains, a quarter each.
[[gnu::noinline]] std::uint64_t ticks_of_independent_adds() {
    static_assert(throughput_chains == 4 && adds_per_round % 4 == 0);
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    const std::uint64_t t0 = read_counter_fenced();
    for (std::uint32_t i = 0; i < chain_rounds; ++i) independent_adds(a, b, c, d);
    const std::uint64_t t1 = read_counter_fenced();
    return t1 - t0;
}

}  // namespace

double measure_counter_step() {
    // Back-to-back reads differ by one step or a few; the smallest differences, averaged,
    // give the step (on a virtual machine it need not be a whole number of ticks). Where the
    // counter runs slower than the core (tens of MHz on Arm) most reads see no change. A read
    // slower than the step makes this the read's own cost: the resolution either way.
    constexpr int reads = 100000;
    std::vector<std::uint64_t> deltas;
    deltas.reserve(reads);
    std::uint64_t last = read_counter();
    for (int i = 0; i < reads; ++i) {
        const std::uint64_t t = read_counter();
        if (t != last) deltas.push_back(t - last);
        last = t;
    }
    if (deltas.empty()) return 0;
    const std::uint64_t smallest = *std::min_element(deltas.begin(), deltas.end());
    double sum = 0;
    std::uint64_t count = 0;
    for (const std::uint64_t d : deltas) {
        if (2 * d < 3 * smallest) {
            sum += static_cast<double>(d);
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

double measure_cycles_per_tick() {
    std::uint64_t fewest = ~std::uint64_t{0};
    for (int i = 0; i < 25; ++i) fewest = std::min(fewest, ticks_of_add_chain());
    return fewest ? static_cast<double>(chain_rounds) * adds_per_round / static_cast<double>(fewest) : 0.0;
}

double measure_adds_per_cycle(double cycles_per_tick) {
    // The median, not the fewest: a sibling's load comes and goes, and the fewest of a few
    // rounds would find the one quiet moment.
    constexpr int rounds = 31;
    std::vector<double> ticks;
    ticks_of_independent_adds();
    for (int i = 0; i < rounds; ++i) ticks.push_back(static_cast<double>(ticks_of_independent_adds()));
    std::sort(ticks.begin(), ticks.end());
    const double median = ticks[rounds / 2];
    return median > 0 && cycles_per_tick > 0
               ? static_cast<double>(chain_rounds) * adds_per_round / (median * cycles_per_tick)
               : 0.0;
}

}  // namespace crcpop::sweep
