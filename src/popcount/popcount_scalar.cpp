// The two kernels that need only the base integer instruction set.
#include "popcount/popcount.h"
#include "popcount/words.h"

using namespace popcount_detail;

alignas(64) constexpr std::uint8_t byte_popcount_table[256] = {
    0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    4, 5, 5, 6, 5, 6, 6, 7, 5, 6, 6, 7, 6, 7, 7, 8,
};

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
    const std::uint32_t h = head_length(p, n, 4);
    std::uint32_t count = 0;
    if (h != 0) {
        count = word_bit_count(load_head_word(p, h));
        p += h;
        n -= h;
    }
    for (std::uint32_t words = n / 4; words != 0; --words) {
        count += word_bit_count(load_u32(p));
        p += 4;
    }
    const std::uint32_t r = n % 4;
    if (r != 0) count += word_bit_count(load_tail_word(p, r));
    return count;
}

std::uint32_t popcount_table(const std::uint8_t* p, std::uint32_t n) {
    const std::uint8_t* const t = byte_popcount_table;
    std::uint32_t count = 0;
    for (std::uint32_t words = n / 4; words != 0; --words) {
        const std::uint32_t w = load_u32(p);
        count += t[w & 0xFF] + t[(w >> 8) & 0xFF] + t[(w >> 16) & 0xFF] + t[w >> 24];
        p += 4;
    }
    if (n & 2) {
        const std::uint32_t w = load_u16(p);
        count += t[w & 0xFF] + t[w >> 8];
        p += 2;
    }
    if (n & 1) count += t[*p];
    return count;
}
