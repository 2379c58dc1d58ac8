// SPDX-License-Identifier: BSD-3-Clause
// The steps the POPCNT kernels share: the masked head word of the aligned ones and the last bytes
// of a range. Internal and always inlined into kernels compiled for POPCNT, so no copy of them
// is left for code compiled without it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "popcount/popcount.h"
#include "popcount/words.h"

namespace crcpop {

namespace {

using namespace popcount_detail;

// POPCNT of a zero-extended 16-bit word. The empty asm keeps the compiler from narrowing the
// count to the 16-bit form of the instruction: every count here uses the 32-bit form.
[[gnu::always_inline]] inline std::uint32_t popcount_of_u16(const std::uint8_t* p) {
    std::uint32_t w = load<std::uint16_t>(p);
    __asm__("" : "+r"(w));
    return _mm_popcnt_u32(w);
}

// The masked, aligned head word of the aligned kernels: its count, with p and n moved past it.
[[gnu::always_inline]] inline std::uint32_t count_head(const std::uint8_t*& p, std::uint32_t& n) {
    const std::uint32_t h = head_length(p, n, popcount_layout::word);
    if (h == 0) return 0;
    const std::uint32_t count = _mm_popcnt_u32(load_head_word(p, h));
    p += h;
    n -= h;
    return count;
}

// The last 0 to 3 bytes, by the low bits of n: a 16-bit word, then a byte.
[[gnu::always_inline]] inline std::uint32_t count_last_bytes(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = 0;
    if (n & 2) {
        count += popcount_of_u16(p);
        p += 2;
    }
    if (n & 1) count += _mm_popcnt_u32(*p);
    return count;
}

}  // namespace

}  // namespace crcpop
