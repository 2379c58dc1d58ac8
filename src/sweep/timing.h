// The counter brackets and everything measured about them: what one costs, how coarse the
// counter is, core cycles per tick and the counter's frequency.
//
// Each time_* function holds one timed interval: the opening counter read, the kernel call
// (or, in batch, the loop of calls whose results are folded into a value that leaves the
// function), the closing read, and nothing else. The machine-code check looks them up by name.
// The counter is the instruction set's: x86's time-stamp counter (timing.cpp) or 64-bit Arm's
// virtual counter CNTVCT_EL0 (arm/timing.cpp); everything after the brackets is the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/features.h"
#include "kernel/kernel.h"
#include "sweep/options.h"

namespace crcpop::sweep {

#if defined(__aarch64__)
// One call: returns its ticks and stores its result.
std::uint64_t time_call_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t* result);

// k >= 1 back-to-back calls: returns their ticks and stores the OR of (result ^ expected),
// 0 exactly when every call returned `expected`.
std::uint64_t time_batch_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                                std::uint32_t expected, std::uint32_t* mismatch);
#else
// One call: returns its ticks and stores its result.
std::uint64_t time_call_rdtscp(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t* result);
std::uint64_t time_call_lfence(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t* result);
std::uint64_t time_call_cpuid(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t* result);

// k >= 1 back-to-back calls: returns their ticks and stores the OR of (result ^ expected),
// 0 exactly when every call returned `expected`.
std::uint64_t time_batch_rdtscp(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                                std::uint32_t expected, std::uint32_t* mismatch);
std::uint64_t time_batch_lfence(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                                std::uint32_t expected, std::uint32_t* mismatch);
std::uint64_t time_batch_cpuid(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                               std::uint32_t expected, std::uint32_t* mismatch);
#endif

// The timer a run uses when `requested` is asked for on a processor with these features, and
// the warnings that go with the counter there (rdtscp without RDTSCP falls back to lfence;
// no invariant TSC; a hypervisor).
struct TimerChoice {
    Timer timer;
    std::vector<std::string> warnings;
};
TimerChoice choose_timer(Timer requested, const cpu::Features& features);

// The one the timer names; rdtscp must not be asked for where CPUID has no RDTSCP.
using CallTimer = std::uint64_t (*)(Kernel, const std::uint8_t*, std::uint32_t, std::uint32_t*);
using BatchTimer = std::uint64_t (*)(Kernel, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t*);
CallTimer call_timer(Timer t);
BatchTimer batch_timer(Timer t);

// A kernel of the same signature that does nothing: what a bracket costs around a call.
std::uint32_t null_kernel(const std::uint8_t* p, std::uint32_t n);

// The fewest ticks of `brackets` brackets around a call of null_kernel.
std::uint64_t measure_bracket(Timer t, std::uint32_t brackets);

// The counter's mean step: over back-to-back reads, the ticks elapsed per change of value.
double measure_counter_step();

// Core cycles per tick from a chain of dependent one-cycle additions, the fastest of a few.
double measure_cycles_per_tick();

// Ticks per second: on x86 against the OS's monotonic clock over at least `seconds`; on Arm
// the counter's frequency as CNTFRQ_EL0 gives it.
double measure_tsc_hz(double seconds);

// Flushes [p, p + n) from every cache level: CLFLUSH of each line, then MFENCE (on Arm, DC CIVAC
// of each line, then DSB).
void flush_range(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop::sweep
