// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling with SSE2: unaligned 16-byte loads, four accumulators so that the loads,
// not the XORs, set the pace.
#include <emmintrin.h>

#include "read/read_tail.h"
#include "read/x86/read.h"

namespace crcpop {

std::uint32_t read_sse2(const std::uint8_t* p, std::uint32_t n) {
    // A pointer, not an index, walks the range, up to limits set once: a 32-bit index costs a
    // zero-extension per load in the 64-bit build.
    constexpr std::uint32_t vector = read_layout::sse2_vector, turn = read_layout::accumulators * vector;
    const auto load = [&](std::ptrdiff_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    for (const std::uint8_t* const body_end = p + (n & ~(turn - 1)); p != body_end; p += turn) {
        a0 = _mm_xor_si128(a0, load(0));
        a1 = _mm_xor_si128(a1, load(vector));
        a2 = _mm_xor_si128(a2, load(2 * vector));
        a3 = _mm_xor_si128(a3, load(3 * vector));
    }
    for (const std::uint8_t* const vectors_end = p + (n & (turn - vector)); p != vectors_end; p += vector)
        a0 = _mm_xor_si128(a0, load(0));
    // A vector's four lanes hold four consecutive words counted from p: fold them into one.
    __m128i x = _mm_xor_si128(_mm_xor_si128(a0, a1), _mm_xor_si128(a2, a3));
    x = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)) ^ read_detail::fold_tail(p, n & (vector - 1));
}

}  // namespace crcpop
