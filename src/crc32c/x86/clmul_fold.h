// SPDX-License-Identifier: BSD-3-Clause
// The 128-bit steps the folding kernels share: folding a chunk forward, the range's last
// partial chunk, ranges under 16 bytes, and the reduction to 32 bits. Always inlined into kernels
// compiled for SSE4.1 and PCLMULQDQ or more (the AVX kernels get the same steps VEX-encoded), so
// no copy compiled for one kernel's target is left for another's; every load stays inside
// [p, p + n).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "crc32c/clmul_constants.h"
#include "kernel/load.h"

namespace crcpop::clmul {

[[gnu::always_inline]] inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The pair in the lanes fold multiplies them with.
[[gnu::always_inline]] inline __m128i key(FoldPair k) {
    return _mm_set_epi64x(static_cast<long long>(k.second_lane), static_cast<long long>(k.first_lane));
}

template <std::uint32_t Bytes>
[[gnu::always_inline]] inline __m128i fold_key() {
    constexpr FoldPair k = fold_constants(Bytes);
    return key(k);
}

// The chunk x moved forward by the distance k was made for, ready to be added to the chunk there.
[[gnu::always_inline]] inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// F * x^32 mod P for a 128-bit chunk F: the register after F's 16 bytes from zero.
[[gnu::always_inline]] inline std::uint32_t reduce(__m128i f) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set_epi64x(x63, x95);
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(p33), static_cast<long long>(mu33));
    // Q = L1 * x^96 + L0 * x^64 + H, the 32-bit pieces of the first lane each multiplied.
    const __m128i l1 = _mm_blend_epi16(zero, f, 0x03);
    const __m128i l0 = _mm_srli_epi64(f, 32);
    __m128i q = _mm_xor_si128(_mm_clmulepi64_si128(l1, k, 0x00), _mm_clmulepi64_si128(l0, k, 0x10));
    q = _mm_xor_si128(q, _mm_srli_si128(f, 8));
    // Z = Qh * x^64 + Ql * x^32, now 64 bits with the same register.
    const __m128i z =
        _mm_xor_si128(_mm_clmulepi64_si128(_mm_blend_epi16(zero, q, 0x03), k, 0x10), _mm_srli_epi64(q, 32));
    // Barrett: the quotient's 32 bits from Z's top half times mu, then Z - quotient * P.
    const __m128i quotient = _mm_blend_epi16(zero, _mm_clmulepi64_si128(z, barrett, 0x00), 0x03);
    const __m128i r = _mm_xor_si128(z, _mm_clmulepi64_si128(quotient, barrett, 0x10));
    return static_cast<std::uint32_t>(_mm_extract_epi32(r, 1));
}

// The n < 16 bytes at p in the low end of a chunk, the rest zero, from loads of 8, 4, 2 and 1
// bytes that together read exactly those bytes.
[[gnu::always_inline]] inline __m128i load_partial(const std::uint8_t* p, std::uint32_t n) {
    const std::uint8_t* q = p + (n & 8);
    std::uint64_t rest = 0;
    if (n & 1) rest = q[n & 6];
    if (n & 2) rest = (rest << 16) | load<std::uint16_t>(q + (n & 4));
    if (n & 4) rest = (rest << 32) | load<std::uint32_t>(q);
    const __m128i low = _mm_set_epi64x(0, static_cast<long long>(rest));
    if (!(n & 8)) return low;
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), low);
}

// The chunk's bytes moved s (0..16) places toward its end, bytes shifted out dropped.
[[gnu::always_inline]] inline __m128i shift_up(__m128i x, std::uint32_t s) {
    return _mm_shuffle_epi8(x, load16(slide + 16 - s));
}

// The register from crc over n < 16 bytes. The bytes end a chunk, crc is added to their first
// four; when n < 4 crc's bytes past the range are the part that only shifts.
[[gnu::always_inline]] inline std::uint32_t short_range(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const __m128i chunk = shift_up(_mm_xor_si128(load_partial(p, n), _mm_cvtsi32_si128(static_cast<int>(crc))), 16 - n);
    const std::uint32_t shifted = n < 4 ? crc >> (8 * n) : 0;
    return reduce(chunk) ^ shifted;
}

// The chunk x that ends where r (1..15) more bytes at p begin, carried over them: x's first r
// bytes are folded over 16, the rest joined with the r bytes, read with the range's last
// 16-byte load (which ends at p + r and starts inside x's bytes).
[[gnu::always_inline]] inline __m128i fold_tail(__m128i x, const std::uint8_t* p, std::uint32_t r) {
    const __m128i last = load16(p + r - 16);
    const __m128i up = load16(slide + r);         // up by 16 - r; high bit set on the first 16 - r
    const __m128i down = load16(slide + 16 + r);  // down by r
    const __m128i head = _mm_shuffle_epi8(x, up);
    const __m128i joined = _mm_blendv_epi8(last, _mm_shuffle_epi8(x, down), up);
    return _mm_xor_si128(fold(head, fold_key<16>()), joined);
}

}  // namespace crcpop::clmul
