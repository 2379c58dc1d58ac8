// Three CRC32 chains at once. One chain is bound by the instruction's latency (3 cycles), but
// the unit takes one per cycle, so each block is cut into three adjacent stretches that run
// side by side, each chain from zero. At the block's end the register from before the block
// and the first two chains' registers are moved over the bytes that follow them by carry-less
// multiplies with constants, and the products are folded into the third chain's last 8 data
// bytes, whose own CRC32 step reduces them. So the join sits outside the inner loop and no
// chain waits for the previous block's join. Only this file is compiled for SSE4.2 and PCLMULQDQ.
#include "crc32c/crc32c_fast.h"

#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "crc32c/crc32_shift.h"
#include "crc32c/crc32c_chain.h"

namespace crcpop {

namespace {

using crc32c_chain::Reg;
using crc32c_chain::Word;

// A block's join constants, as the multiplies load them: the first two chains' in one vector.
struct alignas(16) JoinConstants {
    std::uint64_t a, b;    // over 2 stretches, over 1
    std::uint64_t before;  // over the whole block
    std::uint64_t unused;
};

consteval JoinConstants join_constants(std::uint32_t stretch) {
    return {crc32_shift::for_crc32_reduction(2 * stretch), crc32_shift::for_crc32_reduction(stretch),
            crc32_shift::for_crc32_reduction(3 * stretch), 0};
}

template <std::uint32_t stretch>
constexpr JoinConstants join = join_constants(stretch);

[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint64_t low64(__m128i v) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
    // SSE2 shifts and moves: the kernel's gate (SSE4.2, PCLMULQDQ) is all it may assume.
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(v, 32)))) << 32;
#endif
}

// The 64 bits the join folds into the third chain's last 8 data bytes.
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint64_t join_product(const JoinConstants& k,
                                                                                        Reg before, Reg a, Reg b) {
    const __m128i k_ab = _mm_load_si128(reinterpret_cast<const __m128i*>(&k.a));
    const __m128i k_before = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&k.before));
    const __m128i pa = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)), k_ab, 0x00);
    const __m128i pb = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(b)), k_ab, 0x10);
    const __m128i pc = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(before)), k_before, 0x00);
    return low64(_mm_xor_si128(_mm_xor_si128(pa, pb), pc));
}

// The end of a block whose chains stand before their stretches' last 8 bytes, at p.
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint32_t finish(
    const JoinConstants& k, std::uint32_t before, Reg a, Reg b, Reg c, const std::uint8_t* p, std::uint32_t stretch) {
    a = crc32c_chain::step8(a, crc32c_chain::load<std::uint64_t>(p));
    b = crc32c_chain::step8(b, crc32c_chain::load<std::uint64_t>(p + stretch));
    const std::uint64_t tail = crc32c_chain::load<std::uint64_t>(p + 2 * stretch);
    return static_cast<std::uint32_t>(crc32c_chain::step8(c, tail ^ join_product(k, before, a, b)));
}

// The register after the 3 * stretch bytes at p, from crc: a stretch known when compiled.
template <std::uint32_t stretch>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline std::uint32_t block(const JoinConstants& k,
                                                                                 std::uint32_t crc,
                                                                                 const std::uint8_t* p) {
    Reg a = 0, b = 0, c = 0;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < stretch - 8; i += sizeof(Word)) {
        a = crc32c_chain::step(a, crc32c_chain::load<Word>(p + i));
        b = crc32c_chain::step(b, crc32c_chain::load<Word>(p + stretch + i));
        c = crc32c_chain::step(c, crc32c_chain::load<Word>(p + 2 * stretch + i));
    }
    return finish(k, crc, a, b, c, p + stretch - 8, stretch);
}

template <std::uint32_t stretch>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline void blocks(std::uint32_t& crc, const std::uint8_t*& p,
                                                                         std::uint32_t& n) {
    static_assert(stretch % 8 == 0 && stretch >= 16, "whole words, and 8 bytes left for the join");
    for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) crc = block<stretch>(join<stretch>, crc, p);
}

// Each tier in turn, longest first.
template <std::size_t... i>
[[gnu::always_inline, gnu::target("sse4.2,pclmul")]] inline void tiers(std::uint32_t& crc, const std::uint8_t*& p,
                                                                        std::uint32_t& n, std::index_sequence<i...>) {
    (blocks<crc32c_hw_3way_stretches[i]>(crc, p, n), ...);
}

constexpr std::size_t tier_count = std::size(crc32c_hw_3way_stretches);

}  // namespace

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p,
                                                                     std::uint32_t n) {
    // Only the blocks' three streams of loads gain from alignment; a lone chain waits on its
    // CRC32 latency, not on a load that straddles a cache line.
    constexpr std::uint32_t shortest_block = 3 * crc32c_hw_3way_stretches[tier_count - 1];
    crc = crc32c_chain::align(crc, p, n, n >= shortest_block);
    tiers(crc, p, n, std::make_index_sequence<tier_count>());
    return crc32c_chain::run(crc, p, n);
}

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw_3way_update(~0u, p, n);
}

[[gnu::target("sse4.2,pclmul")]] std::uint32_t crc32c_hw_3way_shift(std::uint32_t r, std::uint32_t stretch,
                                                                    unsigned later) {
    const JoinConstants* k = &join<crc32c_hw_3way_stretches[0]>;
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((stretch == crc32c_hw_3way_stretches[i] ? void(k = &join<crc32c_hw_3way_stretches[i]>) : void()), ...);
    }(std::make_index_sequence<tier_count>());
    const Reg before = later == 3 ? r : 0, a = later == 2 ? r : 0, b = later == 1 ? r : 0;
    // The third chain's last step, over zero data, reduces the product as in the kernel.
    return static_cast<std::uint32_t>(crc32c_chain::step8(0, join_product(*k, before, a, b)));
}

}  // namespace crcpop
