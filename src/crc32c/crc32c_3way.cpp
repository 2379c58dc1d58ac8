// Three CRC32 chains at once. One chain is bound by the instruction's latency (3 cycles), but
// the unit takes one per cycle, so each block is cut into three adjacent stretches that run
// side by side. The first two registers are then moved over the bytes that follow them with a
// carry-less multiply by a constant, and the products are folded into the third chain's last
// 8 data bytes, whose own CRC32 step reduces them: the join costs two multiplies per block and
// sits outside the inner loop. Only this file's functions are compiled for SSE4.2 and PCLMULQDQ.
#include "crc32c/crc32c_fast.h"

#include <wmmintrin.h>
#include <smmintrin.h>

#include "crc32c/crc32_shift.h"
#include "crc32c/crc32c_chain.h"

namespace crcpop {

namespace {

using crc32c_chain::Reg;
using crc32c_chain::Word;

[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline __m128i times(Reg r, __m128i k, int lane) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(r));
    return lane == 0 ? _mm_clmulepi64_si128(v, k, 0x00) : _mm_clmulepi64_si128(v, k, 0x10);
}

[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint64_t low64(__m128i v) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_extract_epi32(v, 1))) << 32;
#endif
}

// The 64 bits the join folds into the third chain's last data bytes: the register from before
// the block moved over 3 * stretch bytes, the first chain's over 2 * stretch, the second's over
// one stretch, all still to be reduced by that chain's CRC32 step.
template <std::uint32_t stretch>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint64_t join_product(Reg before, Reg a, Reg b) {
    constexpr std::uint32_t k_before = crc32_shift::for_crc32_reduction(3 * stretch);
    constexpr std::uint32_t k_a = crc32_shift::for_crc32_reduction(2 * stretch);
    constexpr std::uint32_t k_b = crc32_shift::for_crc32_reduction(stretch);
    const __m128i k_ab = _mm_set_epi64x(k_b, k_a);
    const __m128i k_c = _mm_set_epi64x(0, k_before);
    return low64(_mm_xor_si128(_mm_xor_si128(times(a, k_ab, 0), times(b, k_ab, 1)), times(before, k_c, 0)));
}

// The register after the 3 * stretch bytes at p, from crc. All three chains start from zero,
// so the block's chains never wait for the previous block's join; crc joins with them at the end.
template <std::uint32_t stretch>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint32_t block(std::uint32_t crc,
                                                                                 const std::uint8_t* p) {
    static_assert(stretch % 8 == 0 && stretch >= 16, "whole words, and 8 bytes left for the join");
    Reg a = 0, b = 0, c = 0;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < stretch - 8; i += sizeof(Word)) {
        a = crc32c_chain::step(a, crc32c_chain::load<Word>(p + i));
        b = crc32c_chain::step(b, crc32c_chain::load<Word>(p + stretch + i));
        c = crc32c_chain::step(c, crc32c_chain::load<Word>(p + 2 * stretch + i));
    }
    p += stretch - 8;
    a = crc32c_chain::step8(a, crc32c_chain::load<std::uint64_t>(p));
    b = crc32c_chain::step8(b, crc32c_chain::load<std::uint64_t>(p + stretch));
    const std::uint64_t tail = crc32c_chain::load<std::uint64_t>(p + 2 * stretch);
    return static_cast<std::uint32_t>(crc32c_chain::step8(c, tail ^ join_product<stretch>(crc, a, b)));
}

template <std::uint32_t stretch>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline void blocks(std::uint32_t& crc, const std::uint8_t*& p,
                                                                         std::uint32_t& n) {
    for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) crc = block<stretch>(crc, p);
}

constexpr std::uint32_t long_stretch = crc32c_hw_3way_stretches[0];
constexpr std::uint32_t mid_stretch = crc32c_hw_3way_stretches[1];
constexpr std::uint32_t short_stretch = crc32c_hw_3way_stretches[2];

}  // namespace

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p,
                                                                     std::uint32_t n) {
    crc = crc32c_chain::align(crc, p, n);
    blocks<long_stretch>(crc, p, n);
    blocks<mid_stretch>(crc, p, n);
    blocks<short_stretch>(crc, p, n);
    return crc32c_chain::run(crc, p, n);
}

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw_3way_update(~0u, p, n);
}

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way_shift(std::uint32_t r, unsigned tier,
                                                                    unsigned later) {
    // The join as the kernel runs it, with zero data and the other register zero.
    std::uint64_t v = 0;
    const Reg before = later == 3 ? r : 0, a = later == 2 ? r : 0, b = later == 1 ? r : 0;
    switch (tier) {
        case 0: v = join_product<long_stretch>(before, a, b); break;
        case 1: v = join_product<mid_stretch>(before, a, b); break;
        default: v = join_product<short_stretch>(before, a, b); break;
    }
    return static_cast<std::uint32_t>(crc32c_chain::step8(0, v));
}

}  // namespace crcpop
