// SPDX-License-Identifier: BSD-3-Clause
// x86's time-stamp counter as the sweep reads it, and the additions its machine measures time:
// the primitives under timing.cpp's measures and x86/timing.cpp's brackets.
#pragma once

#include <cstdint>

namespace crcpop::sweep {

// The counter reads. The memory clobber keeps the compiler from moving loads, stores or the
// call across a read; the fences keep the processor from doing so.
#define CRCPOP_READ(asm_text, lo, hi, ...) \
    __asm__ __volatile__(asm_text : "=a"(lo), "=d"(hi) : : "memory" __VA_OPT__(, ) __VA_ARGS__)

// rdtscp: LFENCE;RDTSC;LFENCE opens (nothing earlier is still running when the counter is read,
// and the call does not start before it is read), RDTSCP;LFENCE closes (RDTSCP waits for the
// call to finish; the LFENCE keeps later work out).
#define OPEN_RDTSCP(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
#define CLOSE_RDTSCP(lo, hi) CRCPOP_READ("rdtscp\n\tlfence", lo, hi, "ecx")
// lfence: LFENCE;RDTSC;LFENCE at both ends.
#define OPEN_LFENCE(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
#define CLOSE_LFENCE(lo, hi) CRCPOP_READ("lfence\n\trdtsc\n\tlfence", lo, hi)
// cpuid: the report's CPUID leaf 0, then RDTSC, at both ends.
#define OPEN_CPUID(lo, hi) CRCPOP_READ("xor %%eax, %%eax\n\tcpuid\n\trdtsc", lo, hi, "ebx", "ecx")
#define CLOSE_CPUID(lo, hi) CRCPOP_READ("xor %%eax, %%eax\n\tcpuid\n\trdtsc", lo, hi, "ebx", "ecx")

inline std::uint64_t read_counter() {
    std::uint32_t lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    return (std::uint64_t{hi} << 32) | lo;
}

inline std::uint64_t read_counter_fenced() {
    std::uint32_t lo, hi;
    OPEN_LFENCE(lo, hi);
    return (std::uint64_t{hi} << 32) | lo;
}

// 1000 dependent additions, one cycle each on every x86 core of the last twenty years.
inline void dependent_adds(std::uint32_t& x) { __asm__ __volatile__(".rept 1000\n\taddl $1, %0\n\t.endr" : "+r"(x)); }

// 1000 additions in four independent chains, a quarter each.
inline void independent_adds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    __asm__ __volatile__(".rept 250\n\taddl $1, %0\n\taddl $1, %1\n\taddl $1, %2\n\taddl $1, %3\n\t.endr"
                         : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
}

}  // namespace crcpop::sweep
