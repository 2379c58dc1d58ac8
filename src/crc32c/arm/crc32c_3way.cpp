// SPDX-License-Identifier: BSD-3-Clause
// Three CRC32CX chains at once. Each block is cut into three adjacent stretches that run side
// by side, each chain from zero, so a core whose CRC unit takes a new step before the last one's
// result is out keeps it busy. At the block's end the register from before the block and the
// first two chains' registers are joined into the third chain (crc32c_3way_join.h). This file
// alone is compiled with -march=armv8-a+crc+aes.
#include <cstddef>
#include <iterator>
#include <utility>

#include "crc32c/arm/crc32_chain.h"
#include "crc32c/arm/crc32c_3way_join.h"
#include "crc32c/arm/crc32c_arm.h"

namespace crcpop {

namespace {

using crc32c_arm_3way_join::Join;

// The register after the 3 * stretch bytes at p, from crc: a stretch known when compiled.
template <std::uint32_t stretch>
[[gnu::always_inline]] inline std::uint32_t block(std::uint32_t crc, const std::uint8_t* p) {
    std::uint32_t a = 0, b = 0, c = 0;
#pragma clang loop unroll_count(4)
    for (std::uint32_t i = 0; i < stretch - 8; i += 8) {
        a = crc32_chain::step8(a, p + i);
        b = crc32_chain::step8(b, p + stretch + i);
        c = crc32_chain::step8(c, p + 2 * stretch + i);
    }
    const std::uint8_t* const last = p + stretch - 8;
    a = crc32_chain::step8(a, last);
    b = crc32_chain::step8(b, last + stretch);
    const std::uint64_t tail = load<std::uint64_t>(last + 2 * stretch);
    return __crc32cd(c, tail ^ crc32c_arm_3way_join::join_product(Join<stretch>::constants, crc, a, b));
}

template <std::uint32_t stretch>
[[gnu::always_inline]] inline void blocks(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n) {
    static_assert(stretch % 8 == 0 && stretch >= 16, "whole words, and 8 bytes left for the join");
    for (; n >= 3 * stretch; n -= 3 * stretch, p += 3 * stretch) crc = block<stretch>(crc, p);
}

// Each tier in turn, longest first.
template <std::size_t... i>
[[gnu::always_inline]] inline void tiers(std::uint32_t& crc, const std::uint8_t*& p, std::uint32_t& n,
                                         std::index_sequence<i...>) {
    (blocks<crc32c_arm_3way_stretches[i]>(crc, p, n), ...);
}

constexpr std::size_t tier_count = std::size(crc32c_arm_3way_stretches);

}  // namespace

std::uint32_t crc32c_arm_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    constexpr std::uint32_t shortest_block = 3 * crc32c_arm_3way_stretches[tier_count - 1];
    crc = crc32_chain::align(crc, p, n, n >= shortest_block);
    tiers(crc, p, n, std::make_index_sequence<tier_count>());
    return crc32_chain::run(crc, p, n);
}

std::uint32_t crc32c_arm_3way(const std::uint8_t* p, std::uint32_t n) { return ~crc32c_arm_3way_update(~0u, p, n); }

}  // namespace crcpop
