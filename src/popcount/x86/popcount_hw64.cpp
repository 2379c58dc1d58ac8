// SPDX-License-Identifier: BSD-3-Clause
// POPCNT on 64-bit words: built in the x86-64 builds alone, where the 64-bit form of the
// instruction exists.
#include <immintrin.h>

#include <cstdint>

#include "kernel/load.h"
#include "popcount/x86/popcount_fast.h"

namespace crcpop {

namespace {

[[gnu::always_inline]] inline std::uint64_t count_words(const std::uint8_t* p, std::uint32_t n) {
    // One accumulator would chain every add of a turn; four chains of two adds each leave the
    // turn bound by the POPCNTs and adds themselves. Eight words a turn halve the loop's own
    // share of the ALUs against four.
    std::uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (std::uint32_t turns = n / popcount_hw64_layout::turn; turns != 0; --turns) {
        c0 += _mm_popcnt_u64(load<std::uint64_t>(p));
        c1 += _mm_popcnt_u64(load<std::uint64_t>(p + 8));
        c2 += _mm_popcnt_u64(load<std::uint64_t>(p + 16));
        c3 += _mm_popcnt_u64(load<std::uint64_t>(p + 24));
        c0 += _mm_popcnt_u64(load<std::uint64_t>(p + 32));
        c1 += _mm_popcnt_u64(load<std::uint64_t>(p + 40));
        c2 += _mm_popcnt_u64(load<std::uint64_t>(p + 48));
        c3 += _mm_popcnt_u64(load<std::uint64_t>(p + 56));
        p += popcount_hw64_layout::turn;
    }
    for (std::uint32_t words = n / popcount_hw64_layout::word % 8; words != 0; --words) {
        c0 += _mm_popcnt_u64(load<std::uint64_t>(p));
        p += popcount_hw64_layout::word;
    }
    // The last 0 to 7 bytes, by the low bits of n, gathered into one word by loads of exactly
    // 4, 2 and 1 bytes.
    std::uint64_t last = 0;
    if (n & 4) {
        last = load<std::uint32_t>(p);
        p += 4;
    }
    if (n & 2) {
        last |= std::uint64_t{load<std::uint16_t>(p)} << 32;
        p += 2;
    }
    if (n & 1) last |= std::uint64_t{*p} << 48;
    c1 += _mm_popcnt_u64(last);
    return c0 + c1 + c2 + c3;
}

}  // namespace

std::uint32_t popcount_hw64_unrolled(const std::uint8_t* p, std::uint32_t n) {
    return static_cast<std::uint32_t>(count_words(p, n));
}

std::uint64_t popcount_hw64_unrolled_wide(const std::uint8_t* p, std::uint32_t n) { return count_words(p, n); }

}  // namespace crcpop
