// SPDX-License-Identifier: BSD-3-Clause
// The steps of the 512-bit folding kernels, always inlined into files compiled for AVX-512F,
// AVX-512BW, VPCLMULQDQ, PCLMULQDQ and SSE4.2, so no copy compiled for one is left for another.
//  - A short range is read as the end of a window (crc32c_avx512_vpclmul's of 64 bytes) by
//    masked loads whose masks name only bytes of the range. Such a load's address may lie
//    before the range, but a masked-off byte is neither read nor faulted on, so the kernel
//    still reads exactly [p, p + n); the bytes before the range come in as zeros, which leave a
//    zero register zero. Where the window would start in an earlier page than p's, which may not
//    be mapped (kernel/x86/zmm_bytes.h says what that costs), the window is laid from p instead:
//    the range's first bytes at its start, the zeros after them, and the register that gives is
//    moved back over those zeros.
//  - The register the range starts from goes into the window's first four bytes, first moved
//    back over the zero bytes ahead of the range by a constant of zmm_constants.h.
//  - Every 16-byte lane of the last window is moved to the range's end with its own constant,
//    the lanes added, and the 16 bytes left reduced to the register by CRC32 steps.
#pragma once

#include "kernel/x86/avx512_intrinsics.h"

#include <cstdint>

#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_constants.h"
#include "kernel/x86/zmm_bytes.h"

namespace crcpop::zmm {

[[gnu::always_inline]] inline __m512i load64(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

template <const Key512& K>
[[gnu::always_inline]] inline __m512i key() {
    return _mm512_loadu_si512(K.q);
}

// a moved by k and added to d: both carry-less products and d in one three-way XOR.
[[gnu::always_inline]] inline __m512i fold_add(__m512i a, __m512i k, __m512i d) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), d,
                                     0x96);
}

[[gnu::always_inline]] inline __m512i fold(__m512i a, __m512i k) {
    return _mm512_xor_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11));
}

// Vector i of a window whose first `before` bytes precede the range at p: the 64 bytes from
// p - before + 64 i, masked to those at p and after. Its address is worked out as an integer,
// since it may lie before the range's object.
[[gnu::always_inline]] inline __m512i window_vector(const std::uint8_t* p, std::uint32_t before, unsigned i) {
    const std::int32_t ahead = static_cast<std::int32_t>(before) - 64 * static_cast<std::int32_t>(i);
    const std::uint32_t masked = ahead <= 0 ? 0 : ahead >= 64 ? 64 : static_cast<std::uint32_t>(ahead);
    const auto address =
        reinterpret_cast<std::uintptr_t>(p) - static_cast<std::uintptr_t>(static_cast<std::intptr_t>(ahead));
    return _mm512_maskz_loadu_epi8(zmm_bytes::from(masked), reinterpret_cast<const void*>(address));
}

// Vector i of a window laid from p: the 64 bytes from p + 64 i, masked to the range's first
// `head` bytes. The caller makes sure the 64 bytes lie in the range or in p's page.
[[gnu::always_inline]] inline __m512i window_vector_from_start(const std::uint8_t* p, std::uint32_t head, unsigned i) {
    const std::int32_t left = static_cast<std::int32_t>(head) - 64 * static_cast<std::int32_t>(i);
    const std::uint32_t kept = left <= 0 ? 0 : left >= 64 ? 64 : static_cast<std::uint32_t>(left);
    return _mm512_maskz_loadu_epi8(zmm_bytes::first(kept), p + 64 * i);
}

// Whether a window whose first `before` bytes precede p would start in an earlier page.
[[gnu::always_inline]] inline bool starts_a_page_early(const std::uint8_t* p, std::uint32_t before) {
    return before > zmm_bytes::room_before(p);
}

// The register c times x^e for the constant k = times_by_crc32_step(e): one multiply, then a
// CRC32 step from zero over the 64-bit product.
[[gnu::always_inline]] inline std::uint32_t times(std::uint32_t c, std::uint32_t k) {
    const __m128i prod =
        _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_cvtsi32_si128(static_cast<int>(k)), 0x00);
#if defined(__x86_64__)
    return static_cast<std::uint32_t>(_mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(prod))));
#else
    return _mm_crc32_u32(_mm_crc32_u32(0, static_cast<std::uint32_t>(_mm_cvtsi128_si32(prod))),
                         static_cast<std::uint32_t>(_mm_extract_epi32(prod, 1)));
#endif
}

// The register after a 16-byte chunk from a zero register: CRC32 steps over its halves.
[[gnu::always_inline]] inline std::uint32_t reduce(__m128i f) {
#if defined(__x86_64__)
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(f));
    const auto hi = static_cast<std::uint64_t>(_mm_extract_epi64(f, 1));
    return static_cast<std::uint32_t>(_mm_crc32_u64(_mm_crc32_u64(0, lo), hi));
#else
    std::uint32_t r = _mm_crc32_u32(0, static_cast<std::uint32_t>(_mm_cvtsi128_si32(f)));
    r = _mm_crc32_u32(r, static_cast<std::uint32_t>(_mm_extract_epi32(f, 1)));
    r = _mm_crc32_u32(r, static_cast<std::uint32_t>(_mm_extract_epi32(f, 2)));
    return _mm_crc32_u32(r, static_cast<std::uint32_t>(_mm_extract_epi32(f, 3)));
#endif
}

// The four lanes of a 64-byte vector added into one.
[[gnu::always_inline]] inline __m128i add_lanes(__m512i u) {
    const __m256i y = _mm256_xor_si256(_mm512_castsi512_si256(u), _mm512_extracti64x4_epi64(u, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

// A register in the first four bytes of a vector, zero elsewhere.
[[gnu::always_inline]] inline __m512i in_first_word(std::uint32_t r) {
    return _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(r)));
}

// A turn's key: every lane of the four accumulators moved over the turn's 256 bytes.
inline constexpr Key512 turn_key = uniform(crc32c_avx512_layout::turn);

// Vector i of the last 256-byte window moves 64 (3 - i) bytes, and each of its lanes to the end.
inline constexpr Key512 end_key0 = lanes_to_end(192), end_key1 = lanes_to_end(128), end_key2 = lanes_to_end(64),
                        end_key3 = lanes_to_end(0);

// The four accumulators of the last 256 bytes, moved lane by lane to the range's end and reduced.
[[gnu::always_inline]] inline std::uint32_t finish4(__m512i a0, __m512i a1, __m512i a2, __m512i a3) {
    const __m512i k0 = key<end_key0>(), k1 = key<end_key1>(), k2 = key<end_key2>(), k3 = key<end_key3>();
    const __m512i u0 =
        _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a0, k0, 0x00), _mm512_clmulepi64_epi128(a0, k0, 0x11),
                                  _mm512_clmulepi64_epi128(a1, k1, 0x00), 0x96);
    const __m512i u1 =
        _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a1, k1, 0x11), _mm512_clmulepi64_epi128(a2, k2, 0x00),
                                  _mm512_clmulepi64_epi128(a2, k2, 0x11), 0x96);
    const __m512i u2 = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a3, k3, 0x00),
                                                 _mm512_clmulepi64_epi128(a3, k3, 0x11), u0, 0x96);
    return reduce(add_lanes(_mm512_xor_epi64(u1, u2)));
}

}  // namespace crcpop::zmm
