// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling on 64-byte vectors (AVX-512F and AVX-512BW): the loop of
// kernel/x86/stream_loop.h with an XOR as its step. A range of up to 64 bytes is one masked
// load, and the last bytes of a longer one another, whose mask names only them, so nothing
// outside [p, p + n) is read (stream_loop.h and kernel/x86/zmm_bytes.h place the loads).
#include "kernel/x86/avx512_intrinsics.h"
#include "kernel/x86/stream_loop.h"
#include "kernel/x86/zmm_bytes.h"
#include "read/x86/read.h"

namespace crcpop {

namespace {

// XORs in 64-bit lanes, the vector type's own: with the 32-bit-lane forms GCC 12 copied every
// accumulator on every turn.
struct Xor512 {
    using v = __m512i;
    static constexpr std::uint32_t bytes = read_layout::avx512_vector;
    [[gnu::always_inline]] static v zero() { return _mm512_setzero_si512(); }
    [[gnu::always_inline]] static v load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static v combine(v a, v b) { return _mm512_xor_epi64(a, b); }
    [[gnu::always_inline]] static v combine3(v a, v b, v c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    // x's bytes turned in their 32-bit lanes as if each stood `ahead` (mod 4) places further
    // from p: where a load did not start a multiple of 4 bytes from p, its XOR joins the others'.
    [[gnu::always_inline]] static v turned(v x, std::uint32_t ahead) {
        return _mm512_rolv_epi32(x, _mm512_set1_epi32(static_cast<int>(8 * (ahead % 4))));
    }
    // The 1 to 64 bytes at p, placed by zmm_bytes::load_part `shift` places above p and turned
    // back, the last partial word zero-padded.
    [[gnu::always_inline]] static v part(const std::uint8_t* p, std::uint32_t r) {
        const zmm_bytes::Part part = zmm_bytes::load_part(p, r);
        return turned(part.v, 0 - part.shift);
    }
    // The bytes of the vector at `at`, `ahead` bytes from p, that `mask` names.
    [[gnu::always_inline]] static v masked(const std::uint8_t* at, __mmask64 mask, std::uint32_t ahead) {
        return turned(_mm512_maskz_loadu_epi8(mask, at), ahead);
    }
    [[gnu::always_inline]] static std::uint32_t total(v acc) { return reduce(acc); }
    [[gnu::always_inline]] static std::uint32_t pair_total(v acc) { return reduce(acc); }
    // Halves added down to 64 bits, whose two words a general-purpose XOR joins: a shorter chain
    // than two more shuffles.
    [[gnu::always_inline]] static std::uint32_t reduce(v acc) {
        const __m256i y = _mm256_xor_si256(_mm512_castsi512_si256(acc), _mm512_extracti64x4_epi64(acc, 1));
        __m128i w = _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        w = _mm_xor_si128(w, _mm_unpackhi_epi64(w, w));
#if defined(__x86_64__)
        const auto q = static_cast<std::uint64_t>(_mm_cvtsi128_si64(w));
        return static_cast<std::uint32_t>(q ^ (q >> 32));
#else
        w = _mm_xor_si128(w, _mm_shuffle_epi32(w, 0xB1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(w));
#endif
    }
};

using stream_loop::Hint;
namespace layout = read_layout::avx512;

}  // namespace

std::uint32_t read_avx512(const std::uint8_t* p, std::uint32_t n) {
    return stream_loop::run<Xor512, 1, Hint::none, 0>(p, n);
}

std::uint32_t read_avx512_3streams(const std::uint8_t* p, std::uint32_t n) {
    return stream_loop::run<Xor512, 3, Hint::none, 0>(p, n);
}

std::uint32_t read_avx512_2streams_t0_256(const std::uint8_t* p, std::uint32_t n) {
    return stream_loop::run<Xor512, 2, Hint::t0, layout::t0_distance>(p, n);
}

std::uint32_t read_avx512_2streams_nta_4k(const std::uint8_t* p, std::uint32_t n) {
    return stream_loop::run<Xor512, 2, Hint::nta, layout::nta_distance>(p, n);
}

}  // namespace crcpop
