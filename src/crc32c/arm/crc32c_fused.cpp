// SPDX-License-Identifier: BSD-3-Clause
// PMULL folding and CRC32CX chains in one loop. Each block is a stretch that four 128-bit
// accumulators fold, 64 bytes a turn, followed by two stretches that two CRC32CX chains take
// 32 bytes a turn each; the multiplier and the CRC unit are separate pipes, so the two kinds of
// work overlap. The window of accumulators runs across blocks: at each block's first turn it
// is carried over the previous block's chains, and the chains' register is added to the new
// block's first bytes. This file alone is compiled with -march=armv8-a+crc+aes.
#include "crc32c/arm/crc32_chain.h"
#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/arm/crc32c_fused_join.h"
#include "crc32c/arm/pmull_fold.h"

namespace crcpop {

namespace {

using namespace crc32c_arm_fused_layout;
using crc32c_arm_fused_join::shift_word;

static_assert(folded % crc32c_arm_pmull_layout::turn == 0 && turns >= 2, "whole turns, a first and a last");

// One turn: the four accumulators folded by k and added to the 64 bytes at f, and chain_words
// CRC32CX steps on each chain at w and w + stretch (on the block's last turn, one word fewer on
// the second, whose last word takes the join).
template <bool Last>
[[gnu::always_inline]] inline void turn(uint8x16_t (&a)[4], poly64x2_t k, const std::uint8_t* f,
                                        std::uint32_t (&c)[2], const std::uint8_t* w) {
#pragma clang loop unroll(full)
    for (int i = 0; i < 4; ++i) a[i] = pmull::fold_into(a[i], k, pmull::load16(f + 16 * i));
    constexpr std::uint32_t second = Last ? chain_words - 1 : chain_words;
#pragma clang loop unroll(full)
    for (std::uint32_t j = 0; j < chain_words; ++j) {
        c[0] = crc32_chain::step8(c[0], w + 8 * j);
        if (j < second) c[1] = crc32_chain::step8(c[1], w + stretch + 8 * j);
    }
}

[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < block) return pmull::run(crc, p, n);
    // The window starts empty, with the register to be added to the first block's first bytes;
    // folding the empty window by the first turn's distance leaves it empty.
    const uint8x16_t zero = vdupq_n_u8(0);
    uint8x16_t a[4] = {zero, zero, zero, zero};
    std::uint32_t r = crc;
    const poly64x2_t k_turn = pmull::fold_key<64>();
    const poly64x2_t k_first = pmull::fold_key<2 * stretch + 64>();  // over the last block's chains too
    const std::uint8_t* const end = p + (n / block) * block;
    for (; p != end; p += block) {
        std::uint32_t c[2] = {0, 0};
        const std::uint8_t* f = p;
        const std::uint8_t* w = p + folded;
        turn<false>(a, k_first, f, c, w);
        a[0] = veorq_u8(a[0], pmull::from_words(r, 0));
        for (f += 64, w += 8 * chain_words; f != p + folded - 64; f += 64, w += 8 * chain_words)
            turn<false>(a, k_turn, f, c, w);
        turn<true>(a, k_turn, f, c, w);
        const std::uint8_t* const last = p + block - 8;
        r = __crc32cd(c[1], load<std::uint64_t>(last) ^ shift_word<stretch>(c[0]));
    }
    // The window ends where the last block's chains begin: carried over them, reduced, and added
    // to the chains' register, it is the register at the blocks' end.
    const uint8x16_t merged = pmull::add3(pmull::fold(a[0], pmull::fold_key<48>()), pmull::fold(a[1], pmull::fold_key<32>()),
                                          pmull::fold_into(a[2], pmull::fold_key<16>(), a[3]));
    const uint8x16_t x = pmull::fold(merged, pmull::fold_key<2 * stretch>());
    return pmull::run(pmull::reduce(x) ^ r, p, n % block);
}

}  // namespace

std::uint32_t crc32c_arm_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return run(crc, p, n);
}

std::uint32_t crc32c_arm_fused(const std::uint8_t* p, std::uint32_t n) { return ~run(~0u, p, n); }

}  // namespace crcpop
