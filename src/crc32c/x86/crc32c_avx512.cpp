// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C by folding 64-byte vectors with VPCLMULQDQ, four accumulators over 256 bytes a turn:
// see zmm_fold.h for the steps and the reach of the head window's masked loads.
#include "kernel/x86/avx512_intrinsics.h"

#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_fold.h"

namespace crcpop {

namespace zmm {

namespace layout = crc32c_avx512_layout;

inline constexpr auto inject64 = head_injection<layout::vector>();
inline constexpr auto inject128 = head_injection<layout::pair>();
inline constexpr auto inject256 = head_injection<layout::turn>();

// The register from crc over n (up to 64) bytes: one vector, the range at its end.
[[gnu::always_inline]] inline std::uint32_t window64(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t before = layout::vector - n;
    if (starts_a_page_early(p, before)) [[unlikely]] {
        // The range then the zeros, from crc; the register moved back over the zeros. The 64
        // bytes from p lie in p's page, since p is less than 64 - n bytes into it.
        const __m512i a = _mm512_xor_epi64(window_vector_from_start(p, n, 0), in_first_word(crc));
        return times(reduce(add_lanes(fold(a, key<end_key3>()))), inject64[n]);
    }
    const __m512i a = _mm512_xor_epi64(window_vector(p, before, 0), in_first_word(times(crc, inject64[n])));
    return reduce(add_lanes(fold(a, key<end_key3>())));
}

// Two vectors of a 128-byte window ending at the range's end, moved lane by lane there and reduced.
[[gnu::always_inline]] inline std::uint32_t finish2(__m512i a0, __m512i a1) {
    const __m512i k0 = key<end_key2>(), k1 = key<end_key3>();
    const __m512i u = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a0, k0, 0x00),
                                                _mm512_clmulepi64_epi128(a0, k0, 0x11),
                                                _mm512_clmulepi64_epi128(a1, k1, 0x00), 0x96);
    return reduce(add_lanes(_mm512_xor_epi64(u, _mm512_clmulepi64_epi128(a1, k1, 0x11))));
}

// n (65 to 128) bytes: two vectors.
[[gnu::always_inline]] inline std::uint32_t window128(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t before = layout::pair - n;
    if (starts_a_page_early(p, before)) [[unlikely]] {
        const __m512i a0 = _mm512_xor_epi64(window_vector_from_start(p, n, 0), in_first_word(crc));
        return times(finish2(a0, window_vector_from_start(p, n, 1)), inject128[n]);
    }
    const __m512i a0 = _mm512_xor_epi64(window_vector(p, before, 0), in_first_word(times(crc, inject128[n])));
    return finish2(a0, load64(p + n - 64));
}

// The register from crc over n > 128 bytes. With Ahead, each turn prefetches (PREFETCHT0) the
// four lines Ahead bytes on, while they lie in the range.
template <std::uint32_t Ahead>
[[gnu::always_inline]] inline std::uint32_t fold_range(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    // The head: the first 1 to 256 bytes, so that whole turns follow to the range's end.
    std::uint32_t head = (n - 1) % layout::turn + 1;
    if (starts_a_page_early(p, layout::turn - head)) [[unlikely]] {
        // The head alone from a window laid from p (its 256 bytes lie in the range, or in p's
        // page when the range is shorter), moved back over the zeros after it; the rest then
        // starts at a turn's boundary, with no bytes ahead of its window.
        __m512i a0 = window_vector_from_start(p, head, 0);
        a0 = _mm512_xor_epi64(a0, in_first_word(crc));
        crc = times(finish4(a0, window_vector_from_start(p, head, 1), window_vector_from_start(p, head, 2),
                            window_vector_from_start(p, head, 3)),
                    inject256[head]);
        if (head == n) return crc;
        p += head;
        n -= head;
        head = layout::turn;
    }
    const std::uint32_t before = layout::turn - head;
    __m512i a0 = window_vector(p, before, 0), a1 = window_vector(p, before, 1), a2 = window_vector(p, before, 2),
            a3 = window_vector(p, before, 3);
    a0 = _mm512_xor_epi64(a0, in_first_word(times(crc, inject256[head])));
    const __m512i k = key<turn_key>();
    const std::uint8_t* q = p + head;
    const std::uint8_t* const end = p + n;
    if constexpr (Ahead != 0) {
        if (n - head >= Ahead + layout::turn) {
            for (const std::uint8_t* const fetch_end = end - Ahead; q != fetch_end; q += layout::turn) {
#pragma GCC unroll 4
                for (unsigned l = 0; l < 4; ++l) _mm_prefetch(reinterpret_cast<const char*>(q + Ahead + 64 * l), _MM_HINT_T0);
                a0 = fold_add(a0, k, load64(q));
                a1 = fold_add(a1, k, load64(q + 64));
                a2 = fold_add(a2, k, load64(q + 128));
                a3 = fold_add(a3, k, load64(q + 192));
            }
        }
    }
    for (; q != end; q += layout::turn) {
        a0 = fold_add(a0, k, load64(q));
        a1 = fold_add(a1, k, load64(q + 64));
        a2 = fold_add(a2, k, load64(q + 128));
        a3 = fold_add(a3, k, load64(q + 192));
    }
    return finish4(a0, a1, a2, a3);
}

template <std::uint32_t Ahead>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < layout::chain_below) return crc32c_chain::run_short(crc, p, n);
    if (n <= layout::vector) return window64(crc, p, n);
    if (n <= layout::pair) return window128(crc, p, n);
    return fold_range<Ahead>(crc, p, n);
}

}  // namespace zmm

std::uint32_t crc32c_avx512_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return zmm::run<0>(crc, p, n);
}

std::uint32_t crc32c_avx512_vpclmul(const std::uint8_t* p, std::uint32_t n) { return ~zmm::run<0>(~0u, p, n); }

std::uint32_t crc32c_avx512_stream_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return zmm::run<crc32c_avx512_layout::stream_ahead>(crc, p, n);
}

std::uint32_t crc32c_avx512_stream(const std::uint8_t* p, std::uint32_t n) {
    return ~zmm::run<crc32c_avx512_layout::stream_ahead>(~0u, p, n);
}

}  // namespace crcpop
