// CRC-32C by folding 64-byte vectors with VPCLMULQDQ, four accumulators over 256 bytes a turn:
// see zmm_fold.h for the steps and the reach of the window's masked loads (ranges up to 64
// bytes). Longer ranges load whole vectors from their start and take their last bytes by CRC32
// steps: on Zen 5 the multiplier (one 512-bit VPCLMULQDQ each 2 cycles) bounds this kernel, and
// a window over the range's first or last bytes costs a turn of multiplies more.
#include "kernel/x86/avx512_intrinsics.h"

#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_fold.h"

namespace crcpop {

namespace zmm {

namespace layout = crc32c_avx512_layout;

inline constexpr auto inject64 = head_injection<layout::vector>();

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

// The same for three vectors.
[[gnu::always_inline]] inline std::uint32_t finish3(__m512i a0, __m512i a1, __m512i a2) {
    const __m512i k0 = key<end_key1>(), k1 = key<end_key2>(), k2 = key<end_key3>();
    const __m512i u0 = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a0, k0, 0x00),
                                                 _mm512_clmulepi64_epi128(a0, k0, 0x11),
                                                 _mm512_clmulepi64_epi128(a1, k1, 0x00), 0x96);
    const __m512i u1 = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a1, k1, 0x11),
                                                 _mm512_clmulepi64_epi128(a2, k2, 0x00),
                                                 _mm512_clmulepi64_epi128(a2, k2, 0x11), 0x96);
    return reduce(add_lanes(_mm512_xor_epi64(u0, u1)));
}

// The register from crc over n (65 to 256) bytes: the range's whole vectors from its start, each
// lane moved to the end of the last one and reduced, then its last 0 to 63 bytes by CRC32 steps.
// Every load lies in the range and takes no mask.
[[gnu::always_inline]] inline std::uint32_t from_start(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const __m512i a0 = _mm512_xor_epi64(load64(p), in_first_word(crc));
    std::uint32_t r;
    switch (n / layout::vector) {
        case 1:
            r = reduce(add_lanes(fold(a0, key<end_key3>())));
            break;
        case 2:
            r = finish2(a0, load64(p + 64));
            break;
        case 3:
            r = finish3(a0, load64(p + 64), load64(p + 128));
            break;
        default:
            r = finish4(a0, load64(p + 64), load64(p + 128), load64(p + 192));
            break;
    }
    const std::uint32_t rest = n % layout::vector;
    return crc32c_chain::run_below64(r, p + n - rest, rest);
}

// The register from crc over n > 256 bytes: the first 256 bytes in the four accumulators, whole
// turns to the last turn's boundary, then the tail (0 to 255 bytes) from there, every load
// within the range and no mask. With Ahead, each turn prefetches (PREFETCHT0) the four lines
// Ahead bytes on, while they lie in the range.
template <std::uint32_t Ahead>
[[gnu::always_inline]] inline std::uint32_t fold_range(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    __m512i a0 = _mm512_xor_epi64(load64(p), in_first_word(crc)), a1 = load64(p + 64), a2 = load64(p + 128),
            a3 = load64(p + 192);
    const __m512i k = key<turn_key>();
    const std::uint32_t tail = n % layout::turn;
    const std::uint8_t* q = p + layout::turn;
    const std::uint8_t* const end = p + (n - tail);
    if constexpr (Ahead != 0) {
        if (n - tail >= Ahead + layout::turn) {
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
    // The tail's whole vectors fold into the first accumulators, which then stand last; its last
    // 0 to 63 bytes take CRC32 steps from the register.
    std::uint32_t r;
    switch (tail / layout::vector) {
        case 0:
            r = finish4(a0, a1, a2, a3);
            break;
        case 1:
            r = finish4(a1, a2, a3, fold_add(a0, k, load64(end)));
            break;
        case 2:
            r = finish4(a2, a3, fold_add(a0, k, load64(end)), fold_add(a1, k, load64(end + 64)));
            break;
        default:
            r = finish4(a3, fold_add(a0, k, load64(end)), fold_add(a1, k, load64(end + 64)),
                        fold_add(a2, k, load64(end + 128)));
            break;
    }
    const std::uint32_t rest = tail % layout::vector;
    return crc32c_chain::run_below64(r, p + n - rest, rest);
}

template <std::uint32_t Ahead>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < layout::chain_below) return crc32c_chain::run_short(crc, p, n);
    if (n <= layout::vector) return window64(crc, p, n);
    if (n <= layout::turn) return from_start(crc, p, n);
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
