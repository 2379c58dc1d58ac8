// SPDX-License-Identifier: BSD-3-Clause
// Per-byte bit counts by parallel bit arithmetic on the 16 byte lanes, SSE2 only.
#include <emmintrin.h>

#include <cstdint>

#include "popcount/popcount.h"
#include "popcount/x86/vector_frame.h"

namespace crcpop {

namespace {

alignas(16) constexpr std::uint8_t lane_mask_55[16] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                                       0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
alignas(16) constexpr std::uint8_t lane_mask_33[16] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
                                                       0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};

// SSE2 shifts 16-bit lanes only; each AND after a shift clears the bits it carried over from
// the neighbouring byte.
struct BitArithmeticCounts {
    __m128i m55, m33, m0f;

    [[gnu::always_inline]] __m128i operator()(__m128i x) const {
        const __m128i y = _mm_add_epi8(_mm_and_si128(x, m55), _mm_and_si128(_mm_srli_epi16(x, 1), m55));
        const __m128i z = _mm_add_epi8(_mm_and_si128(y, m33), _mm_and_si128(_mm_srli_epi16(y, 2), m33));
        return _mm_and_si128(_mm_add_epi8(z, _mm_srli_epi16(z, 4)), m0f);
    }
};

}  // namespace

std::uint32_t popcount_sse2(const std::uint8_t* p, std::uint32_t n) {
    // Loaded once, before the head, and kept in registers for the whole call.
    BitArithmeticCounts counts{load_vector(lane_mask_55), load_vector(lane_mask_33), load_vector(lane_mask_0f)};
    hold_in_register(counts.m55);
    hold_in_register(counts.m33);
    hold_in_register(counts.m0f);
    return count_blocks(p, n, counts);
}

}  // namespace crcpop
