// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C by folding 64-byte vectors with VPCLMULQDQ, four accumulators over 256 bytes a turn:
// see zmm_fold.h for the steps and the reach of the window's masked loads (ranges up to 64
// bytes). Longer ranges load whole vectors from their start and take their last bytes by CRC32
// steps: on Zen 5 the multiplier (one 512-bit VPCLMULQDQ each 2 cycles) bounds this kernel, and
// a window over the range's first or last bytes costs a turn of multiplies more.
#include "kernel/x86/avx512_intrinsics.h"

#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_fold.h"
#include "kernel/load.h"

#include <iterator>
#include <utility>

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
    const __m512i u =
        _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a0, k0, 0x00), _mm512_clmulepi64_epi128(a0, k0, 0x11),
                                  _mm512_clmulepi64_epi128(a1, k1, 0x00), 0x96);
    return reduce(add_lanes(_mm512_xor_epi64(u, _mm512_clmulepi64_epi128(a1, k1, 0x11))));
}

// The same for three vectors.
[[gnu::always_inline]] inline std::uint32_t finish3(__m512i a0, __m512i a1, __m512i a2) {
    const __m512i k0 = key<end_key1>(), k1 = key<end_key2>(), k2 = key<end_key3>();
    const __m512i u0 =
        _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a0, k0, 0x00), _mm512_clmulepi64_epi128(a0, k0, 0x11),
                                  _mm512_clmulepi64_epi128(a1, k1, 0x00), 0x96);
    const __m512i u1 =
        _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a1, k1, 0x11), _mm512_clmulepi64_epi128(a2, k2, 0x00),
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
        case 1: r = reduce(add_lanes(fold(a0, key<end_key3>()))); break;
        case 2: r = finish2(a0, load64(p + 64)); break;
        case 3: r = finish3(a0, load64(p + 64), load64(p + 128)); break;
        default: r = finish4(a0, load64(p + 64), load64(p + 128), load64(p + 192)); break;
    }
    const std::uint32_t rest = n % layout::vector;
    return crc32c_chain::run_below64(r, p + n - rest, rest);
}

// The four accumulators, holding the range up to q, folded on to range_end: whole turns to the
// last turn's boundary, the tail's whole vectors, then its last bytes by CRC32 steps from the
// reduced register. With Ahead, each turn prefetches (with hint H) the four lines Ahead bytes
// on, while they lie in the range.
// The hint's type: GCC's enum _mm_hint, Clang's int.
using PrefetchHint = decltype(_MM_HINT_T0);

template <std::uint32_t Ahead, PrefetchHint H = _MM_HINT_T0>
[[gnu::always_inline]] inline std::uint32_t fold_on(__m512i a0, __m512i a1, __m512i a2, __m512i a3,
                                                    const std::uint8_t* q, const std::uint8_t* const range_end) {
    static_assert(Ahead % layout::turn == 0, "the prefetching turns end a whole number of turns before the tail");
    const __m512i k = key<turn_key>();
    const auto tail = static_cast<std::uint32_t>(range_end - q) % layout::turn;
    const std::uint8_t* const end = range_end - tail;
    if constexpr (Ahead != 0) {
        if (static_cast<std::size_t>(end - q) >= Ahead) {
            for (const std::uint8_t* const fetch_end = end - Ahead; q != fetch_end; q += layout::turn) {
#pragma GCC unroll 4
                for (unsigned l = 0; l < 4; ++l) _mm_prefetch(reinterpret_cast<const char*>(q + Ahead + 64 * l), H);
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
        case 0: r = finish4(a0, a1, a2, a3); break;
        case 1: r = finish4(a1, a2, a3, fold_add(a0, k, load64(end))); break;
        case 2: r = finish4(a2, a3, fold_add(a0, k, load64(end)), fold_add(a1, k, load64(end + 64))); break;
        default:
            r = finish4(a3, fold_add(a0, k, load64(end)), fold_add(a1, k, load64(end + 64)),
                        fold_add(a2, k, load64(end + 128)));
            break;
    }
    const std::uint32_t rest = tail % layout::vector;
    return crc32c_chain::run_below64(r, range_end - rest, rest);
}

// The register from crc over n > 256 bytes: the first 256 bytes in the four accumulators, whole
// turns to the last turn's boundary, then the tail (0 to 255 bytes) from there (fold_on), every
// load within the range and no mask. With Ahead, each turn prefetches (with hint H) the four
// lines Ahead bytes on, while they lie in the range.
template <std::uint32_t Ahead, PrefetchHint H>
[[gnu::always_inline]] inline std::uint32_t fold_range(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return fold_on<Ahead, H>(_mm512_xor_epi64(load64(p), in_first_word(crc)), load64(p + 64), load64(p + 128),
                             load64(p + 192), p + layout::turn, p + n);
}

template <std::uint32_t Ahead, PrefetchHint H = _MM_HINT_T0>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < layout::chain_below) return crc32c_chain::run_short(crc, p, n);
    if (n <= layout::vector) return window64(crc, p, n);
    if (n <= layout::turn) return from_start(crc, p, n);
    return fold_range<Ahead, H>(crc, p, n);
}

}  // namespace zmm

#if defined(__x86_64__)
namespace mixed {

using namespace zmm;
namespace ml = crc32c_avx512_mixed_layout;

// The join's constants for a loop of T turns in the order its vector holds the first seven
// chains' registers: chain j's moves it over the 7 - j stretches after it (element 1 + j).
template <std::uint32_t T, std::uint32_t W>
alignas(64) inline constexpr Key512 join_key = [] {
    Key512 k{};
    for (unsigned j = 0; j + 1 < ml::chains; ++j) k.q[j == 0 ? 0 : j + 1] = ml::Turns<T, W>::join[ml::chains - 1 - j];
    return k;
}();

// T turns at p, each one of the fold's turns and `words` CRC32 steps on every chain, issued in
// groups of one fold and one word of each chain with compiler barriers between them (as the
// fused kernel's, and for its reason: a run of dependent CRC32 steps fills the scheduler and the
// multiplier starves); then the fold on to the chains' stretches at the range's end, and one join.
template <std::uint32_t T, std::uint32_t W>
[[gnu::always_inline]] inline std::uint32_t turns(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    using L = ml::Turns<T, W>;
    constexpr unsigned C = ml::chains;
    const std::uint8_t* const chained = p + (n - L::chain_bytes);
    const std::uint8_t* w = chained;
    __m512i a[4] = {_mm512_xor_epi64(load64(p), in_first_word(crc)), load64(p + 64), load64(p + 128), load64(p + 192)};
    const __m512i k = key<turn_key>();
    std::uint64_t c[C];
#pragma GCC unroll 8
    for (unsigned j = 0; j < C; ++j) c[j] = 0;
    const std::uint8_t* f = p;
    for (std::uint32_t t = 0; t < T; ++t, f += layout::turn, w += 8 * W) {
#pragma GCC unroll 8
        for (unsigned g = 0; g < W; ++g) {
            if (g < 4 && t != 0) a[g] = fold_add(a[g], k, load64(f + 64 * g));
#pragma GCC unroll 8
            for (unsigned j = 0; j < C; ++j)
                c[j] = _mm_crc32_u64(c[j], load<std::uint64_t>(w + j * L::stretch + 8 * g));
            __asm__ __volatile__("" ::: "memory");
        }
    }
    // The first seven chains' registers, each in a 64-bit element of one vector, moved by two
    // multiplies while the fold finishes; the fold's register moved by one of its own, so that it
    // waits on no packing. The products added and reduced with the last chain.
    const __m128i v0 = _mm_cvtsi64_si128(static_cast<long long>(c[0]));
    const __m128i v1 =
        _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(c[1])), static_cast<long long>(c[2]), 1);
    const __m128i v2 =
        _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(c[3])), static_cast<long long>(c[4]), 1);
    const __m128i v3 =
        _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(c[5])), static_cast<long long>(c[6]), 1);
    const __m512i v =
        _mm512_inserti32x4(_mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(v0), v1, 1), v2, 2), v3, 3);
    const __m512i kj = _mm512_loadu_si512(join_key<T, W>.q);
    const __m128i x =
        add_lanes(_mm512_xor_epi64(_mm512_clmulepi64_epi128(v, kj, 0x00), _mm512_clmulepi64_epi128(v, kj, 0x11)));
    const std::uint32_t r = fold_on<0>(a[0], a[1], a[2], a[3], f, chained);
    const __m128i y = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(r)),
                                           _mm_cvtsi32_si128(static_cast<int>(L::join[C])), 0x00);
    return static_cast<std::uint32_t>(c[C - 1]) ^
           static_cast<std::uint32_t>(
               _mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(x, y)))));
}

template <std::uint32_t... i>
[[gnu::always_inline]] inline std::uint32_t turns_of(std::uint32_t t, std::uint32_t crc, const std::uint8_t* p,
                                                     std::uint32_t n, std::integer_sequence<std::uint32_t, i...>) {
    std::uint32_t r = 0;
    static_cast<void>(
        ((t == i ? (r = turns<ml::shapes[i].turns, ml::shapes[i].words>(crc, p, n), true) : false) || ...));
    return r;
}

[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < ml::mixed_from) return zmm::run<0>(crc, p, n);
    // Longer ranges: blocks of the longest loop while the rest is longer than two, each from the
    // register the one before left.
    constexpr ml::Shape longest = ml::shapes[ml::last_shape];
    constexpr std::uint32_t block = ml::shape_starts[ml::last_shape];
    for (; n >= 2 * block; n -= block, p += block) crc = turns<longest.turns, longest.words>(crc, p, block);
    return turns_of(ml::shape(n), crc, p, n, std::make_integer_sequence<std::uint32_t, std::size(ml::shapes)>());
}

}  // namespace mixed

std::uint32_t crc32c_avx512_mixed_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return mixed::run(crc, p, n);
}

// The register form called rather than inlined: each loop shape is some 2 KiB of code.
std::uint32_t crc32c_avx512_mixed(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_avx512_mixed_update(~0u, p, n);
}
#endif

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

std::uint32_t crc32c_avx512_stream_nta_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return zmm::run<crc32c_avx512_layout::stream_nta_ahead, _MM_HINT_NTA>(crc, p, n);
}

std::uint32_t crc32c_avx512_stream_nta(const std::uint8_t* p, std::uint32_t n) {
    return ~zmm::run<crc32c_avx512_layout::stream_nta_ahead, _MM_HINT_NTA>(~0u, p, n);
}

}  // namespace crcpop
