// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling with AVX2: unaligned 32-byte loads, four accumulators so that the loads,
// not the XORs, set the pace.
#include <immintrin.h>

#include "read/read_tail.h"
#include "read/x86/read.h"

namespace crcpop {

std::uint32_t read_avx2(const std::uint8_t* p, std::uint32_t n) {
    // A pointer, not an index, walks the range, up to limits set once: a 32-bit index costs a
    // zero-extension per load in the 64-bit build.
    constexpr std::uint32_t vector = read_layout::avx2_vector, turn = read_layout::accumulators * vector;
    const auto load = [&](std::ptrdiff_t at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)); };
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (const std::uint8_t* const body_end = p + (n & ~(turn - 1)); p != body_end; p += turn) {
        a0 = _mm256_xor_si256(a0, load(0));
        a1 = _mm256_xor_si256(a1, load(vector));
        a2 = _mm256_xor_si256(a2, load(2 * vector));
        a3 = _mm256_xor_si256(a3, load(3 * vector));
    }
    for (const std::uint8_t* const vectors_end = p + (n & (turn - vector)); p != vectors_end; p += vector)
        a0 = _mm256_xor_si256(a0, load(0));
    const __m256i y = _mm256_xor_si256(_mm256_xor_si256(a0, a1), _mm256_xor_si256(a2, a3));
    // Every lane of either half holds a word counted from p, since 16 is a multiple of 4.
    __m128i x = _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
    if ((n & read_layout::sse2_vector) != 0) {
        x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += read_layout::sse2_vector;
    }
    x = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)) ^
           read_detail::fold_tail(p, n & (read_layout::sse2_vector - 1));
}

}  // namespace crcpop
