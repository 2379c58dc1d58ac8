// SPDX-License-Identifier: BSD-3-Clause
// 64-bit Arm's virtual counter CNTVCT_EL0 as the sweep reads it (Linux lets user code read it),
// and the additions its machine measures time: the primitives under timing.cpp's measures and
// arm/timing.cpp's brackets.
#pragma once

#include <cstdint>

namespace crcpop::sweep {

// A read is not ordered with the instructions around it, so ISB comes before each read, which
// it then cannot pass, and after the opening one, so that the kernel's first instructions cannot
// start before it. The memory clobber keeps the compiler from moving loads, stores or the call
// across a read.
#define OPEN_CNTVCT(v) __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0\n\tisb" : "=r"(v) : : "memory")
#define CLOSE_CNTVCT(v) __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0" : "=r"(v) : : "memory")

inline std::uint64_t read_counter() {
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(v));
    return v;
}

inline std::uint64_t read_counter_fenced() {
    std::uint64_t v;
    OPEN_CNTVCT(v);
    return v;
}

// 1000 dependent additions, one cycle each on every 64-bit Arm core.
inline void dependent_adds(std::uint32_t& x) {
    __asm__ __volatile__(".rept 1000\n\tadd %w0, %w0, #1\n\t.endr" : "+r"(x));
}

// 1000 additions in four independent chains, a quarter each.
inline void independent_adds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    __asm__ __volatile__(
        ".rept 250\n\tadd %w0, %w0, #1\n\tadd %w1, %w1, #1\n\tadd %w2, %w2, #1\n\tadd %w3, %w3, #1\n\t.endr"
        : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
}

}  // namespace crcpop::sweep
