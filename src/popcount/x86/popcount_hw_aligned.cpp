// SPDX-License-Identifier: BSD-3-Clause
// The report's two POPCNT kernels on aligned 32-bit words, after a masked head word: one word a
// turn, last word first, and four words a turn.
#include <cstddef>

#include "popcount/popcount.h"
#include "popcount/x86/popcnt_steps.h"

namespace crcpop {

std::uint32_t popcount_hw_aligned(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = count_head(p, n);
    // Last word first: the one index is both the loop counter and the word's place.
    // The index is pointer-sized, so that each word is addressed straight from the base and the
    // index, and the decrement itself is the test for zero.
    const std::uint8_t* const base = p;
    const std::size_t words = n / popcount_layout::word;
    for (std::size_t i = words; i != 0; --i) count += _mm_popcnt_u32(load<std::uint32_t>(base + 4 * i - 4));
    p = base + 4 * words;
    return count + count_last_bytes(p, n);
}

std::uint32_t popcount_hw_unrolled(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = count_head(p, n);
    for (std::uint32_t blocks = n / popcount_layout::hw_unrolled_turn; blocks != 0; --blocks) {
        count += _mm_popcnt_u32(load<std::uint32_t>(p)) + _mm_popcnt_u32(load<std::uint32_t>(p + 4)) +
                 _mm_popcnt_u32(load<std::uint32_t>(p + 8)) + _mm_popcnt_u32(load<std::uint32_t>(p + 12));
        p += popcount_layout::hw_unrolled_turn;
    }
    for (std::uint32_t r = n % popcount_layout::hw_unrolled_turn; r != 0; --r) count += _mm_popcnt_u32(*p++);
    return count;
}

}  // namespace crcpop
