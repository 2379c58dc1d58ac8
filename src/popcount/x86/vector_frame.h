// SPDX-License-Identifier: BSD-3-Clause
// The frame the two vector kernels share: a masked head block, a body of aligned blocks summed
// across lanes once per chunk, and a masked tail block. Only the per-lane count step differs.
//
// Everything here has internal linkage and is always inlined, so each kernel's file compiles
// its own copy for its own instruction set and no copy is ever shared between files.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "popcount/popcount.h"
#include "popcount/words.h"

namespace crcpop {

namespace {

alignas(16) constexpr std::uint8_t lane_mask_0f[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                                       0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
// Lane i holds 15 - i: a head of h bytes keeps the lanes where h is greater, the top h.
alignas(16) constexpr std::uint8_t head_lane_thresholds[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
// Lane i holds i: a tail of r bytes keeps the lanes where r is greater, the low r.
alignas(16) constexpr std::uint8_t tail_lane_thresholds[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

[[gnu::always_inline]] inline __m128i load_vector(const std::uint8_t (&v)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

// From here on v is a register value: the compiler can neither reload it from memory at each
// use nor load a block twice in place of copying it between registers.
[[gnu::always_inline]] inline void hold_in_register(__m128i& v) { __asm__("" : "+x"(v)); }

// v (0 to 15) in every byte lane: replicated in a 32-bit value, then across the four dwords.
[[gnu::always_inline]] inline __m128i broadcast_byte(std::uint32_t v) {
    v |= v << 8;
    v |= v << 16;
    return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(v)), 0);
}

// lane_counts(x) gives the bit count of every byte lane of x. It carries the constants it needs,
// loaded by the caller before the head.
template <typename LaneCounts>
[[gnu::always_inline]] inline std::uint32_t count_blocks(const std::uint8_t* p, std::uint32_t n,
                                                         const LaneCounts& lane_counts) {
    using namespace popcount_detail;
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;  // one 32-bit counter in the low dword of each 64-bit half

    constexpr std::uint32_t vector = popcount_layout::vector, blocks_per_chunk = popcount_layout::vectors_per_chunk;
    const std::uint32_t h = head_length(p, n, vector);
    if (h != 0) {
        const __m128i mask = _mm_cmpgt_epi8(broadcast_byte(h), load_vector(head_lane_thresholds));
        const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(align_down(p, vector)));
        total = _mm_sad_epu8(lane_counts(_mm_and_si128(block, mask)), zero);
        p += h;
        n -= h;
    }

    for (std::uint32_t blocks = n / vector; blocks != 0;) {
        const std::uint32_t chunk = blocks < blocks_per_chunk ? blocks : blocks_per_chunk;
        blocks -= chunk;
        __m128i chunk_sum = zero;
        for (const std::uint8_t* const end = p + vector * chunk; p != end; p += vector) {
            __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
            hold_in_register(block);
            chunk_sum = _mm_add_epi8(chunk_sum, lane_counts(block));
        }
        total = _mm_add_epi32(total, _mm_sad_epu8(chunk_sum, zero));
    }

    // Aligned here unless the head was skipped; then this one load starts at p itself.
    const std::uint32_t r = n % vector;
    if (r != 0) {
        const __m128i mask = _mm_cmpgt_epi8(broadcast_byte(r), load_vector(tail_lane_thresholds));
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        total = _mm_add_epi32(total, _mm_sad_epu8(lane_counts(_mm_and_si128(block, mask)), zero));
    }

    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
}

}  // namespace

}  // namespace crcpop
