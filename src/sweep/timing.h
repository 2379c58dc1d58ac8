// SPDX-License-Identifier: BSD-3-Clause
// The counter brackets and everything measured about them: what one costs, how coarse the
// counter is, core cycles per tick, the core's throughput and the counter's frequency.
//
// Each time_* function holds one timed interval: the opening counter read, the kernel call
// (or, in batch, the loop of calls whose results are folded into a value that leaves the
// function; in chain, the loop of calls each fed the register the one before returned), the
// closing read, and nothing else. The machine-code check looks them up by name. A copy's have
// the same three forms with a destination (time_copy_*).
// The brackets are the instruction set's: x86's time-stamp counter (x86/timing.cpp) or 64-bit
// Arm's virtual counter CNTVCT_EL0 (arm/timing.cpp), each over its reading primitives
// (sweep/counter.h); the measures of the counter and the core (timing.cpp) are the same on both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/features.h"
#include "kernel/kernel.h"
#include "sweep/options.h"

namespace crcpop::sweep {

// The six forms of timed interval, each a function of one counter's brackets.
// One call: returns its ticks and stores its result.
using CallTiming = std::uint64_t(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t* result);
// k >= 1 back-to-back calls: returns their ticks and stores the OR of (result ^ expected),
// 0 exactly when every call returned `expected`.
using BatchTiming = std::uint64_t(Kernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                                  std::uint32_t expected, std::uint32_t* mismatch);
// k >= 1 calls of a register form, each from the register the call before returned, the first
// from `start`: returns their ticks and stores the last register. No call can start before the
// one before it has finished, as when a stream is checksummed piece by piece.
using ChainTiming = std::uint64_t(RegisterKernel kernel, const std::uint8_t* p, std::uint32_t n, std::uint32_t k,
                                  std::uint32_t start, std::uint32_t* end);
// The same three for a copy kernel, from p to dst; a call and each call of a batch start from a
// register of all ones and return the register after the bytes.
using CopyCallTiming = std::uint64_t(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p, std::uint32_t n,
                                     std::uint32_t* result);
using CopyBatchTiming = std::uint64_t(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p, std::uint32_t n,
                                      std::uint32_t k, std::uint32_t expected, std::uint32_t* mismatch);
using CopyChainTiming = std::uint64_t(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p, std::uint32_t n,
                                      std::uint32_t k, std::uint32_t start, std::uint32_t* end);

// The counters this build brackets with: each as --timer names it, and the suffix of its
// OPEN_ and CLOSE_ bracket macros (sweep/counter.h). Each has the six, time_{call,batch,chain}_<name>
// and time_copy_{call,batch,chain}_<name>, declared here and defined in the instruction set's timing.cpp.
#if defined(__aarch64__)
#define CRCPOP_SWEEP_COUNTERS(X) X(cntvct, CNTVCT)
#else
#define CRCPOP_SWEEP_COUNTERS(X) X(rdtscp, RDTSCP) X(lfence, LFENCE) X(cpuid, CPUID)
#endif

#define CRCPOP_DECLARE_TIMERS(name, BRACKET) \
    CallTiming time_call_##name;             \
    BatchTiming time_batch_##name;           \
    ChainTiming time_chain_##name;           \
    CopyCallTiming time_copy_call_##name;    \
    CopyBatchTiming time_copy_batch_##name;  \
    CopyChainTiming time_copy_chain_##name;
CRCPOP_SWEEP_COUNTERS(CRCPOP_DECLARE_TIMERS)
#undef CRCPOP_DECLARE_TIMERS

// The timer a run uses when `requested` is asked for on a processor with these features, and
// the warnings that go with the counter there (on x86: rdtscp without RDTSCP falls back to
// lfence; no invariant TSC; a hypervisor. On Arm none applies).
struct TimerChoice {
    Timer timer;
    std::vector<std::string> warnings;
};
TimerChoice choose_timer(Timer requested, const cpu::Features& features);

// The one the timer names; rdtscp must not be asked for where CPUID has no RDTSCP.
using CallTimer = CallTiming*;
using BatchTimer = BatchTiming*;
using ChainTimer = ChainTiming*;
CallTimer call_timer(Timer t);
BatchTimer batch_timer(Timer t);
ChainTimer chain_timer(Timer t);

struct CopyTimers {
    CopyCallTiming* call;
    CopyBatchTiming* batch;
    CopyChainTiming* chain;
};
CopyTimers copy_timers(Timer t);

// A kernel of the same signature that does nothing: what a bracket costs around a call.
std::uint32_t null_kernel(const std::uint8_t* p, std::uint32_t n);

// Over `brackets` brackets around a call of null_kernel: the fewest ticks (what is subtracted)
// and the median (what a bracket costs as a rule).
struct Bracket {
    std::uint64_t fewest = 0;
    double median = 0;
};
Bracket measure_bracket(Timer t, std::uint32_t brackets);
inline constexpr std::uint32_t bracket_count = 2000;  // brackets a run measures

// The counter's mean step: over back-to-back reads, the ticks elapsed per change of value.
double measure_counter_step();

// Core cycles per tick from a chain of dependent one-cycle additions, the fastest of a few.
double measure_cycles_per_tick();

// Independent additions retired per core cycle (given the core cycles per tick): four chains of
// one-cycle additions side by side, the median of a few rounds. A core of its own retires as
// many as it has integer units for, up to the chains' number; a core whose other logical
// processor (another guest's, on a virtual machine) is busy retires fewer, and every
// throughput-bound kernel slows with it, which the dependent chain above does not show.
inline constexpr int throughput_chains = 4;
double measure_adds_per_cycle(double cycles_per_tick);
#if defined(__aarch64__)
// Arm's cores differ in their integer units: two on Cortex-A53 and A55, three on Neoverse N1,
// four or more on Neoverse V1 and later; so a core of its own retires 2 to 4, and under 1.5
// even the narrowest is taken to be shared.
inline constexpr int alone_adds_per_cycle = 2;  // the fewest a core of its own retires
inline constexpr double shared_core_adds_per_cycle = 1.5;
#else
// Intel's cores since Haswell and AMD's since Zen have four integer units or more: all 4 alone.
// Below 3 the core is taken to be shared: alone, the development machine's cores (Zen 5) give
// 3.7 in the median; a busy sibling takes its share of the same execution units.
inline constexpr int alone_adds_per_cycle = throughput_chains;
inline constexpr double shared_core_adds_per_cycle = 3.0;
#endif

// Ticks per second: on x86 against the OS's monotonic clock over at least `seconds`; on Arm
// the counter's frequency as CNTFRQ_EL0 gives it.
double measure_tsc_hz(double seconds);
// How measure_tsc_hz finds the rate, for the table's header ("against CLOCK_MONOTONIC_RAW").
std::string counter_rate_text();

// Flushes [p, p + n) from every cache level: CLFLUSH of each line, then MFENCE (on Arm, DC CIVAC
// of each line, then DSB).
void flush_range(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop::sweep
