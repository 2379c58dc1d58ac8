// SPDX-License-Identifier: BSD-3-Clause
// Population count with VPOPCNTQ: the loop of kernel/x86/stream_loop.h with each vector's bit
// counts added into 64-bit lanes, where the read kernels XOR it.
#include "kernel/x86/avx512_intrinsics.h"
#include "kernel/x86/stream_loop.h"
#include "kernel/x86/zmm_bytes.h"
#include "popcount/x86/popcount_fast.h"

namespace crcpop {

namespace {

namespace layout = popcount_avx512_layout;

struct Counts {
    using v = __m512i;
    static constexpr std::uint32_t bytes = layout::vector;
    [[gnu::always_inline]] static v zero() { return _mm512_setzero_si512(); }
    [[gnu::always_inline]] static v count(v x) { return _mm512_popcnt_epi64(x); }
    [[gnu::always_inline]] static v load(const std::uint8_t* p) { return count(_mm512_loadu_si512(p)); }
    [[gnu::always_inline]] static v combine(v a, v b) { return _mm512_add_epi64(a, b); }
    [[gnu::always_inline]] static v combine3(v a, v b, v c) { return _mm512_add_epi64(a, _mm512_add_epi64(b, c)); }
    [[gnu::always_inline]] static std::uint32_t total(v acc) {
        return static_cast<std::uint32_t>(_mm512_reduce_add_epi64(acc));
    }
    // Two vectors' counts leave no lane above 128, so the lanes' low bytes, packed and summed by
    // VPSADBW, are the count: two steps shorter than total's halving.
    [[gnu::always_inline]] static std::uint32_t pair_total(v acc) {
        const __m128i lanes = _mm512_cvtepi64_epi8(acc);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(lanes, _mm_setzero_si128())));
    }
    // The 1 to 64 bytes at p, counted (where zmm_bytes::load_part places them in the vector does
    // not change their count).
    [[gnu::always_inline]] static v part(const std::uint8_t* p, std::uint32_t r) {
        return count(zmm_bytes::load_part(p, r).v);
    }
    // The bytes of the vector at `at` that `mask` names, counted; `ahead` is the read's.
    [[gnu::always_inline]] static v masked(const std::uint8_t* at, __mmask64 mask, std::uint32_t) {
        return count(_mm512_maskz_loadu_epi8(mask, at));
    }
};

using stream_loop::Hint;

[[gnu::always_inline]] inline std::uint32_t count_by_size(const std::uint8_t* p, std::uint32_t n) {
    // The loads feed dependent counts, so where the data comes from beyond L1 a prefetch keeps
    // up misses that the read, with its lighter XOR, gets from the hardware alone.
    if (stream_loop::is_short<Counts>(n)) [[likely]]
        return stream_loop::short_range<Counts>(p, n);
    if (stream_loop::is_quad<Counts>(n)) return stream_loop::quad<Counts>(p, n);
    if (n < layout::three_streams) [[likely]]
        return stream_loop::run_long<Counts, 1, Hint::none, 0>(p, n);
    if (n < layout::two_streams_nta) return stream_loop::run_long<Counts, 3, Hint::none, 0>(p, n);  // in L1
    if (n < layout::one_stream) return stream_loop::run_long<Counts, 2, Hint::nta, layout::far_distance>(p, n);
    if (n < layout::two_streams_nta_near) return stream_loop::run_long<Counts, 1, Hint::none, 0>(p, n);  // in L2
    if (n < layout::three_streams_far) return stream_loop::run_long<Counts, 2, Hint::nta, layout::near_distance>(p, n);
    return stream_loop::run_long<Counts, 3, Hint::none, 0>(p, n);  // L3 and memory
}

}  // namespace

std::uint32_t popcount_avx512(const std::uint8_t* p, std::uint32_t n) { return count_by_size(p, n); }

std::uint64_t popcount_avx512_wide(const std::uint8_t* p, std::uint32_t n) { return count_by_size(p, n); }

}  // namespace crcpop
