// SPDX-License-Identifier: BSD-3-Clause
// The counter brackets on x86: the time-stamp counter, read as each timer fences it, and what
// goes with it (the timer a processor allows, the counter's rate against the OS's clock, the
// cache flush).
#include "sweep/timing.h"

#include <cpuid.h>
#include <emmintrin.h>

#include "sweep/counter.h"
#include "sweep/system.h"

namespace crcpop::sweep {

namespace {

inline std::uint64_t ticks(std::uint32_t lo0, std::uint32_t hi0, std::uint32_t lo1, std::uint32_t hi1) {
    return ((std::uint64_t{hi1} << 32) | lo1) - ((std::uint64_t{hi0} << 32) | lo0);
}

}  // namespace

#define DEFINE_TIMERS(NAME, BRACKET)                                                                                 \
    [[gnu::noinline]] std::uint64_t time_call_##NAME(Kernel kernel, const std::uint8_t* p, std::uint32_t n,          \
                                                     std::uint32_t* result) {                                        \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                            \
        OPEN_##BRACKET(lo0, hi0);                                                                                    \
        const std::uint32_t r = kernel(p, n);                                                                        \
        CLOSE_##BRACKET(lo1, hi1);                                                                                   \
        *result = r;                                                                                                 \
        return ticks(lo0, hi0, lo1, hi1);                                                                            \
    }                                                                                                                \
    [[gnu::noinline]] std::uint64_t time_batch_##NAME(Kernel kernel, const std::uint8_t* p, std::uint32_t n,         \
                                                      std::uint32_t k, std::uint32_t expected,                       \
                                                      std::uint32_t* mismatch) {                                     \
        std::uint32_t lo0, hi0, lo1, hi1, diff = 0;                                                                  \
        OPEN_##BRACKET(lo0, hi0);                                                                                    \
        do {                                                                                                         \
            diff |= kernel(p, n) ^ expected;                                                                         \
        } while (--k != 0);                                                                                          \
        CLOSE_##BRACKET(lo1, hi1);                                                                                   \
        *mismatch = diff;                                                                                            \
        return ticks(lo0, hi0, lo1, hi1);                                                                            \
    }                                                                                                                \
    [[gnu::noinline]] std::uint64_t time_chain_##NAME(RegisterKernel kernel, const std::uint8_t* p, std::uint32_t n, \
                                                      std::uint32_t k, std::uint32_t crc, std::uint32_t* end) {      \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                            \
        OPEN_##BRACKET(lo0, hi0);                                                                                    \
        do {                                                                                                         \
            crc = kernel(crc, p, n);                                                                                 \
        } while (--k != 0);                                                                                          \
        CLOSE_##BRACKET(lo1, hi1);                                                                                   \
        *end = crc;                                                                                                  \
        return ticks(lo0, hi0, lo1, hi1);                                                                            \
    }

// The same three for a copy, from a source to a destination of its own; a call's register
// starts at all ones, as a CRC from scratch does.
#define DEFINE_COPY_TIMERS(NAME, BRACKET)                                                                              \
    [[gnu::noinline]] std::uint64_t time_copy_call_##NAME(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p, \
                                                          std::uint32_t n, std::uint32_t* result) {                    \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                              \
        OPEN_##BRACKET(lo0, hi0);                                                                                      \
        const std::uint32_t r = kernel(dst, p, n, 0xFFFFFFFFu);                                                        \
        CLOSE_##BRACKET(lo1, hi1);                                                                                     \
        *result = r;                                                                                                   \
        return ticks(lo0, hi0, lo1, hi1);                                                                              \
    }                                                                                                                  \
    [[gnu::noinline]] std::uint64_t time_copy_batch_##NAME(CopyKernel kernel, std::uint8_t* dst,                       \
                                                           const std::uint8_t* p, std::uint32_t n, std::uint32_t k,    \
                                                           std::uint32_t expected, std::uint32_t* mismatch) {          \
        std::uint32_t lo0, hi0, lo1, hi1, diff = 0;                                                                    \
        OPEN_##BRACKET(lo0, hi0);                                                                                      \
        do {                                                                                                           \
            diff |= kernel(dst, p, n, 0xFFFFFFFFu) ^ expected;                                                         \
        } while (--k != 0);                                                                                            \
        CLOSE_##BRACKET(lo1, hi1);                                                                                     \
        *mismatch = diff;                                                                                              \
        return ticks(lo0, hi0, lo1, hi1);                                                                              \
    }                                                                                                                  \
    [[gnu::noinline]] std::uint64_t time_copy_chain_##NAME(CopyKernel kernel, std::uint8_t* dst,                       \
                                                           const std::uint8_t* p, std::uint32_t n, std::uint32_t k,    \
                                                           std::uint32_t crc, std::uint32_t* end) {                    \
        std::uint32_t lo0, hi0, lo1, hi1;                                                                              \
        OPEN_##BRACKET(lo0, hi0);                                                                                      \
        do {                                                                                                           \
            crc = kernel(dst, p, n, crc);                                                                              \
        } while (--k != 0);                                                                                            \
        CLOSE_##BRACKET(lo1, hi1);                                                                                     \
        *end = crc;                                                                                                    \
        return ticks(lo0, hi0, lo1, hi1);                                                                              \
    }

// Every counter's, a kernel's three before a copy's.
CRCPOP_SWEEP_COUNTERS(DEFINE_TIMERS)
CRCPOP_SWEEP_COUNTERS(DEFINE_COPY_TIMERS)

CallTimer call_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_call_rdtscp;
        case Timer::lfence: return time_call_lfence;
        case Timer::cpuid: return time_call_cpuid;
        case Timer::cntvct: break;  // 64-bit Arm's; options.cpp refuses it here
    }
    return time_call_lfence;
}

BatchTimer batch_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_batch_rdtscp;
        case Timer::lfence: return time_batch_lfence;
        case Timer::cpuid: return time_batch_cpuid;
        case Timer::cntvct: break;
    }
    return time_batch_lfence;
}

ChainTimer chain_timer(Timer t) {
    switch (t) {
        case Timer::rdtscp: return time_chain_rdtscp;
        case Timer::lfence: return time_chain_lfence;
        case Timer::cpuid: return time_chain_cpuid;
        case Timer::cntvct: break;
    }
    return time_chain_lfence;
}

CopyTimers copy_timers(Timer t) {
    switch (t) {
        case Timer::rdtscp: return {time_copy_call_rdtscp, time_copy_batch_rdtscp, time_copy_chain_rdtscp};
        case Timer::lfence: return {time_copy_call_lfence, time_copy_batch_lfence, time_copy_chain_lfence};
        case Timer::cpuid: return {time_copy_call_cpuid, time_copy_batch_cpuid, time_copy_chain_cpuid};
        case Timer::cntvct: break;
    }
    return {time_copy_call_lfence, time_copy_batch_lfence, time_copy_chain_lfence};
}

TimerChoice choose_timer(Timer requested, const cpu::Features& features) {
    TimerChoice c{requested, {}};
    if (requested == Timer::rdtscp && !features.rdtscp) {
        c.timer = Timer::lfence;
        c.warnings.push_back("this processor has no RDTSCP (CPUID 0x80000001 EDX bit 27): timing with lfence instead");
    }
    if (!features.invariant_tsc) {
        c.warnings.push_back(
            "no invariant TSC (CPUID 0x80000007 EDX bit 8): the counter may not tick at a constant rate");
    }
    if (features.hypervisor) {
        c.warnings.push_back("under a hypervisor: its exits add to the bracket, and other guests share the machine");
    }
    return c;
}

namespace {

// A counter reading and the OS clock at the same moment: the pair whose clock readings lie
// closest together out of a few, so that a preemption between them cannot skew it.
struct ClockPair {
    std::uint64_t ticks;
    double ns;
};

ClockPair clock_pair() {
    ClockPair best{0, 0};
    std::uint64_t narrowest = ~std::uint64_t{0};
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t before = monotonic_ns();
        const std::uint64_t t = read_counter_fenced();
        const std::uint64_t after = monotonic_ns();
        if (after - before < narrowest) {
            narrowest = after - before;
            best = {t, (static_cast<double>(before) + static_cast<double>(after)) / 2};
        }
    }
    return best;
}

}  // namespace

double measure_tsc_hz(double seconds) {
    const ClockPair start = clock_pair();
    ClockPair end;
    do {
        end = clock_pair();
    } while (end.ns - start.ns < seconds * 1e9);
    return static_cast<double>(end.ticks - start.ticks) * 1e9 / (end.ns - start.ns);
}

std::string counter_rate_text() { return std::string("against ") + monotonic_clock_name(); }

void flush_range(const std::uint8_t* p, std::uint32_t n) {
    static const std::uintptr_t line = [] {
        unsigned eax, ebx, ecx, edx;
        __cpuid(1, eax, ebx, ecx, edx);
        const unsigned size = ((ebx >> 8) & 0xFF) * 8;  // CLFLUSH line size
        return std::uintptr_t{size ? size : 64};
    }();
    if (n != 0) {
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + n;
        for (std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(line - 1); a < end; a += line) {
            _mm_clflush(reinterpret_cast<const void*>(a));
        }
    }
    _mm_mfence();
}

}  // namespace crcpop::sweep
