// SPDX-License-Identifier: BSD-3-Clause
// The fused kernel's loop: each block is a stretch that VPCLMULQDQ folds (as crc32c_vpclmul
// does, vpclmul_fold.h) and three stretches of CRC32 chains, so the CRC unit and the carry-less
// multiplier work at the same time. The chains' registers join the window at the block's end
// (crc32c_fused_join.h); ranges shorter than a block are crc32c_vpclmul's. The bytes come
// through a source as vpclmul::run's do, so a copy kernel stores each load beside its use.
// Always inlined into files compiled for crc32c_fused's target or one with its extensions.
#pragma once

#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/crc32c_fused_join.h"
#include "crc32c/x86/vpclmul_fold.h"
#include "kernel/load.h"

namespace crcpop {

namespace fused {

using namespace crcpop::crc32c_fused_layout;

// One turn: the window's four accumulators folded by k and added to the next 128 bytes at f,
// and chain_words CRC32 steps on each of the three chains at w, w + stretch and w + 2 stretch
// (on the block's last turn, one 8-byte word fewer on the third).
template <bool Last, typename Source>
[[gnu::always_inline]] inline void turn(__m256i (&a)[4], __m256i k, const std::uint8_t* f, Word (&c)[3],
                                        const std::uint8_t* w, const Source& src) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) a[i] = _mm256_xor_si256(vpclmul::fold(a[i], k), src.y(f + 32 * i));
    constexpr std::uint32_t third = Last ? chain_words - 8 / sizeof(Word) : chain_words;
    // A copy stores each chain's bytes of the turn at once, in vectors, and the chains read them
    // again from the first level of cache; its last 8 bytes of the block go with their load below.
    src.template chain<chain_words * sizeof(Word)>(w);
    src.template chain<chain_words * sizeof(Word)>(w + stretch);
    src.template chain<third * sizeof(Word)>(w + 2 * stretch);
#pragma GCC unroll 16
    for (std::uint32_t j = 0; j < chain_words; ++j) {
        c[0] = step(c[0], load<Word>(w + sizeof(Word) * j));
        c[1] = step(c[1], load<Word>(w + stretch + sizeof(Word) * j));
        if (j < third) c[2] = step(c[2], load<Word>(w + 2 * stretch + sizeof(Word) * j));
    }
}

template <typename Source = vpclmul::Read>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                const Source& src = {}) {
    if (n < block) return vpclmul::run(crc, p, n, src);
    // The window starts empty, with the register to be added to the first block's first bytes;
    // folding the empty window by the first turn's distance leaves it empty.
    __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::uint32_t r = crc;
    constexpr std::uint32_t fold_turn = crc32c_vpclmul_layout::turn;
    const __m256i k_turn = vpclmul::fold_key<fold_turn>();
    const __m256i k_first = vpclmul::fold_key<3 * stretch + fold_turn>();  // over the last block's chains too
    const std::uint8_t* const end = p + (n / block) * block;
    for (; p != end; p += block) {
        Word c[3] = {0, 0, 0};
        const std::uint8_t* f = p;
        const std::uint8_t* w = p + folded;
        turn<false>(a, k_first, f, c, w, src);
        a[0] = _mm256_xor_si256(a[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
        for (f += fold_turn, w += chain_words * sizeof(Word); f != p + folded - fold_turn;
             f += fold_turn, w += chain_words * sizeof(Word))
            turn<false>(a, k_turn, f, c, w, src);
        // The last turn leaves the third chain's last 8 bytes, to take them with the first two
        // chains' registers carried to the block's end.
        turn<true>(a, k_turn, f, c, w, src);
        const __m128i carried = _mm_xor_si128(shift_word<2 * stretch>(static_cast<std::uint32_t>(c[0])),
                                              shift_word<stretch>(static_cast<std::uint32_t>(c[1])));
        const std::uint8_t* const last = p + block - 8;
#if defined(__x86_64__)
        r = static_cast<std::uint32_t>(
            step(c[2], src.template word<Word>(last) ^ static_cast<Word>(_mm_cvtsi128_si64(carried))));
#else
        r = step(c[2], src.template word<Word>(last) ^ static_cast<Word>(_mm_cvtsi128_si32(carried)));
        r = step(r, src.template word<Word>(last + 4) ^ static_cast<Word>(_mm_extract_epi32(carried, 1)));
#endif
    }
    // The window ends where the last block's chains begin: carried over them, reduced, and added
    // to the chains' register, it is the register at the blocks' end.
    const __m128i x = clmul::fold(vpclmul::merge(a[0], a[1], a[2], a[3]), clmul::fold_key<3 * stretch>());
    return vpclmul::run(clmul::reduce(x) ^ r, p, n % block, src);
}

}  // namespace fused

}  // namespace crcpop
