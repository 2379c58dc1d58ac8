// SPDX-License-Identifier: BSD-3-Clause
// Parallel bit arithmetic on one 32-bit word at a time: the base integer instruction set alone.
#include "popcount/popcount.h"
#include "popcount/words.h"

namespace crcpop {

using namespace popcount_detail;

namespace {

// Bits counted in parallel within one register: pairs, then nibbles, then bytes, and the
// multiplication gathers the four byte counts into the top byte.
[[gnu::always_inline]] inline std::uint32_t word_bit_count(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    // The empty asm hides x from the optimiser, so that the sequence can neither be recognised
    // as a population count (and become POPCNT) nor be spread across vector lanes.
    __asm__("" : "+r"(x));
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

}  // namespace

std::uint32_t popcount_bithacks(const std::uint8_t* p, std::uint32_t n) {
    constexpr std::uint32_t word = popcount_layout::word;
    const std::uint32_t h = head_length(p, n, word);
    std::uint32_t count = 0;
    if (h != 0) {
        count = word_bit_count(load_head_word(p, h));
        p += h;
        n -= h;
    }
    for (std::uint32_t words = n / word; words != 0; --words) {
        count += word_bit_count(load<std::uint32_t>(p));
        p += word;
    }
    const std::uint32_t r = n % word;
    if (r != 0) count += word_bit_count(load_tail_word(p, r));
    return count;
}

}  // namespace crcpop
