// Prints the time-stamp counter's rate in ticks per second, measured against CLOCK_MONOTONIC
// over about 0.2 s on logical processor 0, the processor the report runs on.
#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "driver/platform.h"

namespace {

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One counter reading paired with the clock: the midpoint of the two clock reads around it,
// so that the clock's own cost does not bias the pairing.
struct Pair {
    double seconds;
    std::uint64_t ticks;
};

Pair read_pair() {
    const double before = monotonic_seconds();
    const std::uint64_t ticks = __rdtsc();
    const double after = monotonic_seconds();
    return {(before + after) / 2, ticks};
}

}  // namespace

int main() {
    pin_to_processor_0();
    const Pair start = read_pair();
    Pair end = start;
    while (end.seconds - start.seconds < 0.2) end = read_pair();
    const double hz = static_cast<double>(end.ticks - start.ticks) / (end.seconds - start.seconds);
    std::printf("%.0f\n", hz);
    return 0;
}
