// SPDX-License-Identifier: BSD-3-Clause
// Folding and CRC chains in one loop, written once for every instruction set. Each block is a
// stretch that four accumulators fold, a turn at a time, followed by `chains` stretches that
// chains take side by side from zero; the multiplier and the CRC unit are separate pipes, so the
// two kinds of work overlap. The window of accumulators runs across blocks: at each block's
// first turn it is carried over the previous block's chains too, and the chains' register, joined
// at the block's end, is added to the new block's first bytes. After the last block the window
// is carried to that block's end, reduced and added to the register; ranges shorter than a block,
// and what is left after the blocks, are the folding kernel's alone.
//
// The instruction set comes in as F, a struct of static members:
//   Chain                    the chain's Steps (chain.h)
//   Vec, Key                 an accumulator, and a folding constant as the fold takes it
//   chains, turns, chain_words, vector, turn, folded, stretch, block   the layout (chain_words
//                            in Chain::Word steps; vector the bytes of one accumulator, turn four)
//   empty()                  an empty accumulator
//   key<Bytes>()             the constant that folds an accumulator Bytes forward
//   fold_into(a, k, at, src) a folded by k and added to the bytes at `at`, loaded through src
//   add_register(a, r)       r added to the first four bytes a holds
//   join(c, last, src)       the register at the block's end: the chains' registers but the
//                            last carried to it, added to the last chain's last 8 bytes at
//                            `last`, and the last chain's step over them
//   window_end(a)            the window carried over a block's chains, as one 128-bit chunk
//   reduce(x)                that chunk's register
//   short_run(crc, p, n, src)   the folding kernel's register over [p, p + n)
// src is where the bytes come from: a copy kernel's stores each load beside its use, and
// src.chain<Bytes>(p) is told of a chain's bytes of each turn before they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/load.h"

namespace crcpop::fold_chains {
namespace {

template <typename F>
using Chains = typename F::Chain::Reg[F::chains];

// Chain i's step over its word j of the turn at w; the last chain takes only its first `words`.
template <typename F, std::size_t i, std::uint32_t words>
[[gnu::always_inline]] inline void step(Chains<F>& c, const std::uint8_t* w, std::uint32_t j) {
    using Word = typename F::Chain::Word;
    if (i + 1 < F::chains || j < words) c[i] = F::Chain::word(c[i], load<Word>(w + i * F::stretch + sizeof(Word) * j));
}

// One turn: the four accumulators folded by k and added to the next 4 * F::vector bytes at f,
// and F::chain_words steps on each chain from w (on the block's last turn, 8 bytes fewer on
// the last chain, whose last word takes the join).
template <typename F, bool Last, typename Source, std::size_t... i>
[[gnu::always_inline]] inline void turn(typename F::Vec (&a)[4], typename F::Key k, const std::uint8_t* f, Chains<F>& c,
                                        const std::uint8_t* w, const Source& src, std::index_sequence<i...>) {
    using Word = typename F::Chain::Word;
    constexpr std::uint32_t words = F::chain_words;
    constexpr std::uint32_t last_words = Last ? words - 8 / sizeof(Word) : words;
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) a[v] = F::fold_into(a[v], k, f + F::vector * v, src);
    // A copy stores each chain's bytes of the turn at once, in vectors, and the chains read them
    // again from the first level of cache; the block's last 8 bytes go with their load in the join.
    (src.template chain<(i + 1 < F::chains ? words : last_words) * sizeof(Word)>(w + i * F::stretch), ...);
#pragma GCC unroll 16
    for (std::uint32_t j = 0; j < words; ++j) {
        (step<F, i, last_words>(c, w, j), ...);
    }
}

template <typename F, typename Source>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                const Source& src) {
    if (n < F::block) return F::short_run(crc, p, n, src);
    constexpr auto each_chain = std::make_index_sequence<F::chains>();
    // The window starts empty, with the register to be added to the first block's first bytes;
    // folding the empty window by the first turn's distance leaves it empty.
    typename F::Vec a[4] = {F::empty(), F::empty(), F::empty(), F::empty()};
    std::uint32_t r = crc;
    const typename F::Key k_turn = F::template key<F::turn>();
    // The first turn's distance takes the window over the last block's chains too.
    const typename F::Key k_first = F::template key<F::chains * F::stretch + F::turn>();
    constexpr std::uint32_t chain_turn = F::chain_words * sizeof(typename F::Chain::Word);
    const std::uint8_t* const end = p + (n / F::block) * F::block;
    for (; p != end; p += F::block) {
        Chains<F> c = {};
        const std::uint8_t* f = p;
        const std::uint8_t* w = p + F::folded;
        turn<F, false>(a, k_first, f, c, w, src, each_chain);
        a[0] = F::add_register(a[0], r);
        for (f += F::turn, w += chain_turn; f != p + F::folded - F::turn; f += F::turn, w += chain_turn)
            turn<F, false>(a, k_turn, f, c, w, src, each_chain);
        // The last turn leaves the last chain's last 8 bytes, to take them with the other chains'
        // registers carried to the block's end.
        turn<F, true>(a, k_turn, f, c, w, src, each_chain);
        r = F::join(c, p + F::block - 8, src);
    }
    // The window ends where the last block's chains begin: carried over them, reduced, and added
    // to the chains' register, it is the register at the blocks' end.
    const auto x = F::window_end(a);
    return F::short_run(F::reduce(x) ^ r, p, n % F::block, src);
}

}  // namespace
}  // namespace crcpop::fold_chains
