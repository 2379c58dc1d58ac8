// The kernels built on the POPCNT instruction. POPCNT is enabled for these three functions
// alone; the helpers they inline are compiled for the baseline.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "popcount/popcount.h"
#include "popcount/words.h"

using namespace popcount_detail;

namespace {

// POPCNT of a zero-extended 16-bit word. The empty asm keeps the compiler from narrowing the
// count to the 16-bit form of the instruction: every count here uses the 32-bit form.
[[gnu::always_inline, gnu::target("popcnt")]] inline std::uint32_t popcount_of_u16(const std::uint8_t* p) {
    std::uint32_t w = load_u16(p);
    __asm__("" : "+r"(w));
    return _mm_popcnt_u32(w);
}

// The masked, aligned head word of the aligned kernels: its count, with p and n moved past it.
[[gnu::always_inline, gnu::target("popcnt")]] inline std::uint32_t count_head(const std::uint8_t*& p,
                                                                            std::uint32_t& n) {
    const std::uint32_t h = head_length(p, n, 4);
    if (h == 0) return 0;
    const std::uint32_t count = _mm_popcnt_u32(load_head_word(p, h));
    p += h;
    n -= h;
    return count;
}

// The last 0 to 3 bytes, by the low bits of n: a 16-bit word, then a byte.
[[gnu::always_inline, gnu::target("popcnt")]] inline std::uint32_t count_last_bytes(const std::uint8_t* p,
                                                                                  std::uint32_t n) {
    std::uint32_t count = 0;
    if (n & 2) {
        count += popcount_of_u16(p);
        p += 2;
    }
    if (n & 1) count += _mm_popcnt_u32(*p);
    return count;
}

}  // namespace

[[gnu::target("popcnt")]] std::uint32_t popcount_hw(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = 0;
    for (std::uint32_t words = n / 4; words != 0; --words) {
        count += _mm_popcnt_u32(load_u32(p));
        p += 4;
    }
    return count + count_last_bytes(p, n);
}

[[gnu::target("popcnt")]] std::uint32_t popcount_hw_aligned(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = count_head(p, n);
    // Last word first: the one index is both the loop counter and the word's place.
    // The index is pointer-sized, so that each word is addressed straight from the base and the
    // index, and the decrement itself is the test for zero.
    const std::uint8_t* const base = p;
    const std::size_t words = n / 4;
    for (std::size_t i = words; i != 0; --i) count += _mm_popcnt_u32(load_u32(base + 4 * i - 4));
    p = base + 4 * words;
    return count + count_last_bytes(p, n);
}

[[gnu::target("popcnt")]] std::uint32_t popcount_hw_unrolled(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = count_head(p, n);
    for (std::uint32_t blocks = n / 16; blocks != 0; --blocks) {
        count += _mm_popcnt_u32(load_u32(p)) + _mm_popcnt_u32(load_u32(p + 4)) +
                 _mm_popcnt_u32(load_u32(p + 8)) + _mm_popcnt_u32(load_u32(p + 12));
        p += 16;
    }
    for (std::uint32_t r = n % 16; r != 0; --r) count += _mm_popcnt_u32(*p++);
    return count;
}
