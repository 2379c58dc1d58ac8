// SPDX-License-Identifier: BSD-3-Clause
// The 256-bit folding steps of the VPCLMULQDQ kernels, the 128-bit method with two chunks per
// register, each lane moved by the same distance: crc32c_vpclmul is run() alone, crc32c_fused
// runs the same fold beside three CRC32 chains. Always inlined into those kernels, each compiled
// for its own target, so no copy compiled for one is left for the other.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "crc32c/x86/clmul_fold.h"
#include "crc32c/x86/crc32c_folding.h"

namespace crcpop::vpclmul {

using clmul::FoldPair;

[[gnu::always_inline]] inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline]] inline __m256i key(FoldPair k) {
    const auto first = static_cast<long long>(k.first_lane);
    const auto second = static_cast<long long>(k.second_lane);
    return _mm256_set_epi64x(second, first, second, first);
}

template <std::uint32_t Bytes>
[[gnu::always_inline]] inline __m256i fold_key() {
    constexpr FoldPair k = clmul::fold_constants(Bytes);
    return vpclmul::key(k);
}

[[gnu::always_inline]] inline __m256i fold(__m256i y, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11));
}

// Where run() takes the range's bytes from: Read only loads them. A copy kernel's source also
// stores each load at the same offset of its destination, so that one pass folds and copies.
struct Read {
    [[gnu::always_inline]] __m256i y(const std::uint8_t* p) const { return load32(p); }
    [[gnu::always_inline]] __m128i x(const std::uint8_t* p) const { return clmul::load16(p); }
    // A word for a CRC32 chain (crc32c_fused's), and the Bytes at p a chain takes in one turn.
    template <typename T>
    [[gnu::always_inline]] T word(const std::uint8_t* p) const {
        return load<T>(p);
    }
    template <std::uint32_t Bytes>
    [[gnu::always_inline]] void chain(const std::uint8_t*) const {}
    // The last r < 16 bytes, at p, which the short and partial steps read in their own way.
    [[gnu::always_inline]] void rest(const std::uint8_t*, std::uint32_t) const {}
};

// The register from crc over [p, p + n): the whole of crc32c_vpclmul_update, inlined into both
// kernels of this family and into the copy kernels.
template <typename Source = Read>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                const Source& src = {}) {
    using namespace crc32c_vpclmul_layout;
    if (n < chunk) {
        src.rest(p, n);
        return clmul::short_range(crc, p, n);
    }
    const __m128i crc_chunk = _mm_cvtsi32_si128(static_cast<int>(crc));  // added to the first four bytes
    __m128i x;
    if (n < vector) {
        x = _mm_xor_si128(src.x(p), crc_chunk);
        p += chunk;
        n -= chunk;
    } else {
        __m256i y = _mm256_xor_si256(src.y(p), _mm256_zextsi128_si256(crc_chunk));
        if (n >= turn) {
            __m256i a0 = y, a1 = src.y(p + 32), a2 = src.y(p + 64), a3 = src.y(p + 96);
            const std::uint8_t* const end = p + (n & ~(turn - 1));
            const __m256i k_turn = fold_key<turn>();
            for (p += turn; p != end; p += turn) {
                a0 = _mm256_xor_si256(fold(a0, k_turn), src.y(p));
                a1 = _mm256_xor_si256(fold(a1, k_turn), src.y(p + 32));
                a2 = _mm256_xor_si256(fold(a2, k_turn), src.y(p + 64));
                a3 = _mm256_xor_si256(fold(a3, k_turn), src.y(p + 96));
            }
            y = _mm256_xor_si256(_mm256_xor_si256(fold(a0, fold_key<96>()), fold(a1, fold_key<64>())),
                                 _mm256_xor_si256(fold(a2, fold_key<32>()), a3));
            n &= turn - 1;
        } else {
            p += vector;
            n -= vector;
        }
        const __m256i k_vector = fold_key<vector>();
        for (; n >= vector; n -= vector, p += vector) y = _mm256_xor_si256(fold(y, k_vector), src.y(p));
        x = _mm_xor_si128(clmul::fold(_mm256_castsi256_si128(y), clmul::fold_key<16>()),
                          _mm256_extracti128_si256(y, 1));
    }
    if (n >= chunk) {
        x = _mm_xor_si128(clmul::fold(x, clmul::fold_key<chunk>()), src.x(p));
        p += chunk;
        n -= chunk;
    }
    if (n != 0) {
        src.rest(p, n);
        x = clmul::fold_tail(x, p, n);
    }
    return clmul::reduce(x);
}

// Merges the four accumulators of a 128-byte window into the 16-byte chunk that ends it.
[[gnu::always_inline]] inline __m128i merge(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    const __m256i y = _mm256_xor_si256(_mm256_xor_si256(fold(a0, fold_key<96>()), fold(a1, fold_key<64>())),
                                       _mm256_xor_si256(fold(a2, fold_key<32>()), a3));
    return _mm_xor_si128(clmul::fold(_mm256_castsi256_si128(y), clmul::fold_key<16>()), _mm256_extracti128_si256(y, 1));
}

}  // namespace crcpop::vpclmul
