// SPDX-License-Identifier: BSD-3-Clause
// The counter brackets on 64-bit Arm: the virtual counter CNTVCT_EL0 at the platform's fixed
// frequency (CNTFRQ_EL0), fenced with ISB (sweep/arm/counter.h), and what goes with it (the
// one timer, the counter's rate, the cache flush).
#include "sweep/timing.h"

#include "sweep/counter.h"

namespace crcpop::sweep {

[[gnu::noinline]] std::uint64_t time_call_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n,
                                                 std::uint32_t* result) {
    std::uint64_t t0, t1;
    OPEN_CNTVCT(t0);
    const std::uint32_t r = kernel(p, n);
    CLOSE_CNTVCT(t1);
    *result = r;
    return t1 - t0;
}

[[gnu::noinline]] std::uint64_t time_batch_cntvct(Kernel kernel, const std::uint8_t* p, std::uint32_t n,
                                                  std::uint32_t k, std::uint32_t expected, std::uint32_t* mismatch) {
    std::uint64_t t0, t1;
    std::uint32_t diff = 0;
    OPEN_CNTVCT(t0);
    do {
        diff |= kernel(p, n) ^ expected;
    } while (--k != 0);
    CLOSE_CNTVCT(t1);
    *mismatch = diff;
    return t1 - t0;
}

[[gnu::noinline]] std::uint64_t time_chain_cntvct(RegisterKernel kernel, const std::uint8_t* p, std::uint32_t n,
                                                  std::uint32_t k, std::uint32_t crc, std::uint32_t* end) {
    std::uint64_t t0, t1;
    OPEN_CNTVCT(t0);
    do {
        crc = kernel(crc, p, n);
    } while (--k != 0);
    CLOSE_CNTVCT(t1);
    *end = crc;
    return t1 - t0;
}

// The same three for a copy, from a source to a destination of its own; a call's register
// starts at all ones, as a CRC from scratch does.
[[gnu::noinline]] std::uint64_t time_copy_call_cntvct(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p,
                                                      std::uint32_t n, std::uint32_t* result) {
    std::uint64_t t0, t1;
    OPEN_CNTVCT(t0);
    const std::uint32_t r = kernel(dst, p, n, 0xFFFFFFFFu);
    CLOSE_CNTVCT(t1);
    *result = r;
    return t1 - t0;
}

[[gnu::noinline]] std::uint64_t time_copy_batch_cntvct(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p,
                                                       std::uint32_t n, std::uint32_t k, std::uint32_t expected,
                                                       std::uint32_t* mismatch) {
    std::uint64_t t0, t1;
    std::uint32_t diff = 0;
    OPEN_CNTVCT(t0);
    do {
        diff |= kernel(dst, p, n, 0xFFFFFFFFu) ^ expected;
    } while (--k != 0);
    CLOSE_CNTVCT(t1);
    *mismatch = diff;
    return t1 - t0;
}

[[gnu::noinline]] std::uint64_t time_copy_chain_cntvct(CopyKernel kernel, std::uint8_t* dst, const std::uint8_t* p,
                                                       std::uint32_t n, std::uint32_t k, std::uint32_t crc,
                                                       std::uint32_t* end) {
    std::uint64_t t0, t1;
    OPEN_CNTVCT(t0);
    do {
        crc = kernel(dst, p, n, crc);
    } while (--k != 0);
    CLOSE_CNTVCT(t1);
    *end = crc;
    return t1 - t0;
}

CallTimer call_timer(Timer) { return time_call_cntvct; }

BatchTimer batch_timer(Timer) { return time_batch_cntvct; }

ChainTimer chain_timer(Timer) { return time_chain_cntvct; }

CopyTimers copy_timers(Timer) { return {time_copy_call_cntvct, time_copy_batch_cntvct, time_copy_chain_cntvct}; }

// The architecture fixes the counter's rate and makes it count on in every power state, so none
// of x86's warnings about the counter applies; options.cpp has refused the x86 brackets.
TimerChoice choose_timer(Timer, const cpu::Features&) { return {Timer::cntvct, {}}; }

double measure_tsc_hz(double) {
    std::uint64_t hz;
    __asm__ __volatile__("mrs %0, cntfrq_el0" : "=r"(hz));
    return static_cast<double>(hz);
}

std::string counter_rate_text() { return "as CNTFRQ_EL0 gives it"; }

void flush_range(const std::uint8_t* p, std::uint32_t n) {
    // CTR_EL0.DminLine: log2 of the smallest data cache line in words; Linux lets user code read it.
    static const std::uintptr_t line = [] {
        std::uint64_t ctr;
        __asm__ __volatile__("mrs %0, ctr_el0" : "=r"(ctr));
        return std::uintptr_t{4} << ((ctr >> 16) & 0xF);
    }();
    if (n != 0) {
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + n;
        for (std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(line - 1); a < end; a += line) {
            __asm__ __volatile__("dc civac, %0" : : "r"(a) : "memory");
        }
    }
    __asm__ __volatile__("dsb ish" : : : "memory");
}

}  // namespace crcpop::sweep
