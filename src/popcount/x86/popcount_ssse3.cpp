// SPDX-License-Identifier: BSD-3-Clause
// Per-byte bit counts by two 16-entry lookups (PSHUFB), one per half of every byte.
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "popcount/bit_counts.h"
#include "popcount/popcount.h"
#include "popcount/x86/vector_frame.h"

namespace crcpop {

namespace {

struct NibbleLookupCounts {
    __m128i table, m0f;

    [[gnu::always_inline]] __m128i operator()(__m128i x) const {
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), m0f);
        const __m128i lo = _mm_and_si128(x, m0f);
        return _mm_add_epi8(_mm_shuffle_epi8(table, hi), _mm_shuffle_epi8(table, lo));
    }
};

}  // namespace

std::uint32_t popcount_ssse3(const std::uint8_t* p, std::uint32_t n) {
    // Not pinned with hold_in_register as in the SSE2 kernel: in the 32-bit builds that costs
    // the frame one register too many and it spills its total around every chunk. The compiler
    // still keeps both in registers through the whole body.
    const NibbleLookupCounts counts{load_vector(crcpop::nibble_popcounts), load_vector(lane_mask_0f)};
    return count_blocks(p, n, counts);
}

}  // namespace crcpop
