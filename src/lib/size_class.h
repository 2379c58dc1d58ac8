// SPDX-License-Identifier: BSD-3-Clause
// A length's size class, the index of its highest set bit: class k holds 2^k to 2^(k+1) - 1 (0
// and 1 both in class 0). The hot paths take it with one integer instruction every build's
// baseline has, BSR on x86 (no LZCNT, which a processor without it runs as BSR with another
// result) and CLZ on Arm, for a length they already know is not 0; the rest take size_class.
#pragma once

#include <bit>
#include <cstddef>

namespace crcpop {

namespace lib {
// Lengths below this have a dispatch slot each (dispatch.cpp), so a preference table's thresholds
// may fall anywhere there (preference.h).
inline constexpr std::size_t short_lengths = 64;
}  // namespace lib

constexpr std::size_t size_class(std::size_t n) { return static_cast<std::size_t>(std::bit_width(n | 1) - 1); }

// n must not be 0. On x86 BSR itself, in the width of size_t, so that no sign extension of a
// count follows it; on Arm the compilers' CLZ.
[[gnu::always_inline]] inline std::size_t fast_size_class(std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
    std::size_t c;
    __asm__("bsr %1, %0" : "=r"(c) : "rm"(n) : "cc");
    return c;
#else
    return (8 * sizeof(std::size_t) - 1) ^ static_cast<unsigned>(std::countl_zero(n));
#endif
}

}  // namespace crcpop
