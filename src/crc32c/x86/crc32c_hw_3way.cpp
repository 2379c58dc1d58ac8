// SPDX-License-Identifier: BSD-3-Clause
// Three CRC32 chains at once. One chain is bound by the instruction's latency (3 cycles), but
// the unit takes one per cycle, so each block is cut into three adjacent stretches that run
// side by side, each chain from zero. At the block's end the register from before the block
// and the first two chains' registers are moved over the bytes that follow them and joined into
// the third chain (crc32c_hw_3way_join.h). So the join sits outside the inner loop and no chain
// waits for the previous block's join.
#include "crc32c/x86/crc32c_fast.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_hw_3way_join.h"

namespace crcpop {

namespace {

using crc32c_chain::Reg;
using crc32c_chain::Word;
using crc32c_hw_3way_join::join;
using crc32c_hw_3way_join::JoinConstants;

// The end of a block whose chains stand before their stretches' last 8 bytes, at p.
[[gnu::always_inline]] inline std::uint32_t finish(const JoinConstants& k, std::uint32_t before, Reg a, Reg b,
                                                   Reg c, const std::uint8_t* p, std::uint32_t stretch) {
    a = crc32c_chain::step8(a, load<std::uint64_t>(p));
    b = crc32c_chain::step8(b, load<std::uint64_t>(p + stretch));
    const std::uint64_t tail = load<std::uint64_t>(p + 2 * stretch);
    return static_cast<std::uint32_t>(crc32c_chain::step8(c, tail ^ crc32c_hw_3way_join::product(k, before, a, b)));
}

// The register after the 3 * stretch bytes at p, from crc: a stretch known when compiled.
template <std::uint32_t stretch>
[[gnu::always_inline]] inline std::uint32_t block(const JoinConstants& k, std::uint32_t crc, const std::uint8_t* p) {
    Reg a = 0, b = 0, c = 0;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < stretch - 8; i += sizeof(Word)) {
        a = crc32c_chain::step(a, load<Word>(p + i));
        b = crc32c_chain::step(b, load<Word>(p + stretch + i));
        c = crc32c_chain::step(c, load<Word>(p + 2 * stretch + i));
    }
    return finish(k, crc, a, b, c, p + stretch - 8, stretch);
}

template <std::uint32_t stretch>
[[gnu::always_inline]] inline void blocks(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n) {
    static_assert(stretch % 8 == 0 && stretch >= 16, "whole words, and 8 bytes left for the join");
    for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) crc = block<stretch>(join<stretch>, crc, p);
}

// Each tier in turn, longest first.
template <std::size_t... i>
[[gnu::always_inline]] inline void tiers(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n,
                                         std::index_sequence<i...>) {
    (blocks<crc32c_hw_3way_stretches[i]>(crc, p, n), ...);
}

constexpr std::size_t tier_count = std::size(crc32c_hw_3way_stretches);

}  // namespace

std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    // Only the blocks' three streams of loads gain from alignment; a lone chain waits on its
    // CRC32 latency, not on a load that straddles a cache line.
    constexpr std::uint32_t shortest_block = 3 * crc32c_hw_3way_stretches[tier_count - 1];
    crc = crc32c_chain::align(crc, p, n, n >= shortest_block);
    tiers(crc, p, n, std::make_index_sequence<tier_count>());
    return crc32c_chain::run(crc, p, n);
}

// The register form inlined, rather than called: a call and its return are a good part of a
// short range's time.
[[gnu::flatten]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw_3way_update(~0u, p, n);
}

}  // namespace crcpop
