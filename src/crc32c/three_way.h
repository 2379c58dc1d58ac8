// SPDX-License-Identifier: BSD-3-Clause
// Three chains at once, written once for every instruction set. One chain waits on its step's
// latency while the CRC unit could take a new step each cycle, so each block is cut into three
// adjacent stretches that run side by side, each chain from zero. At the block's end the register
// from before the block and the first two chains' registers are moved over the bytes after them
// and joined into the third chain's last step, so the join sits outside the inner loop and no
// chain waits for the previous block's join. Blocks come in tiers, longest first, each while it
// fits; what is left below the shortest block runs on one chain (chain.h).
//
// The Steps of chain.h, and:
//   step8(Reg, uint64_t)      8 bytes: one step or two, lower address first
//   stretches                 the tiers' stretches, longest first (a block is three)
//   join<stretch>(before, a, b)   the 64 bits added to the third chain's last 8 data bytes: the
//                             register from before the block carried over 3 stretches, the first
//                             chain's over 2 and the second's over 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "crc32c/chain.h"
#include "kernel/load.h"

namespace crcpop::three_way {
namespace {

// The register after the 3 * stretch bytes at p, from crc.
template <typename S, std::uint32_t stretch>
[[gnu::always_inline]] inline std::uint32_t block(std::uint32_t crc, const std::uint8_t* p) {
    using Word = typename S::Word;
    typename S::Reg a = 0, b = 0, c = 0;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < stretch - 8; i += sizeof(Word)) {
        a = S::word(a, load<Word>(p + i));
        b = S::word(b, load<Word>(p + stretch + i));
        c = S::word(c, load<Word>(p + 2 * stretch + i));
    }
    const std::uint8_t* const last = p + stretch - 8;
    a = S::step8(a, load<std::uint64_t>(last));
    b = S::step8(b, load<std::uint64_t>(last + stretch));
    const std::uint64_t tail = load<std::uint64_t>(last + 2 * stretch);
    return static_cast<std::uint32_t>(S::step8(c, tail ^ S::template join<stretch>(crc, a, b)));
}

template <typename S, std::uint32_t stretch>
[[gnu::always_inline]] inline void blocks(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n) {
    static_assert(stretch % 8 == 0 && stretch >= 16, "whole words, and 8 bytes left for the join");
    for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) crc = block<S, stretch>(crc, p);
}

template <typename S, std::size_t... i>
[[gnu::always_inline]] inline void tiers(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n,
                                         std::index_sequence<i...>) {
    (blocks<S, S::stretches[i]>(crc, p, n), ...);
}

template <typename S>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    constexpr std::size_t tier_count = std::size(S::stretches);
    // Only the blocks' three streams of loads gain from alignment; a lone chain waits on its
    // step's latency, not on a load that straddles a cache line.
    constexpr std::uint32_t shortest_block = 3 * S::stretches[tier_count - 1];
    crc = chain::align<S>(crc, p, n, n >= shortest_block);
    tiers<S>(crc, p, n, std::make_index_sequence<tier_count>());
    return chain::run<S>(crc, p, n);
}

}  // namespace
}  // namespace crcpop::three_way
