// SPDX-License-Identifier: BSD-3-Clause
// Our kernels on 64-bit Arm: the portable ones in the order the x86 table has them, each
// operation's Arm kernels after its portable ones (catalogue/our_kernels.h says what the table
// is for). There is no report on Arm; the report's portable rows are here for the tools and the
// tests, their labels those rows' on x86.
#pragma once

#include <iterator>

#include "catalogue/catalogue.h"
#include "catalogue/portable_kernels.h"
#include "crc32c/arm/crc32c_arm.h"
#include "kernel/arm/sve_layout.h"
#include "kernel/targets.h"
#include "popcount/arm/popcount_arm.h"
#include "read/arm/read_arm.h"
#include "read/read_tail.h"

namespace crcpop {

namespace our_kernels_detail {

// The three-way kernel's one chain's word, then each block (three stretches), shortest first.
static_assert(std::size(crc32c_arm_3way_stretches) == 3);
inline constexpr std::uint32_t arm_3way_blocks[] = {8, 3 * crc32c_arm_3way_stretches[2],
                                                    3 * crc32c_arm_3way_stretches[1],
                                                    3 * crc32c_arm_3way_stretches[0]};

// An SVE kernel's path changes at one vector and at one turn (kernel/arm/sve_layout.h), at the
// shortest and the longest vector length.
inline constexpr std::uint32_t sve_blocks[] = {
    sve_layout::shortest_vector, sve_layout::vectors_per_turn * sve_layout::shortest_vector,
    sve_layout::longest_vector, sve_layout::vectors_per_turn * sve_layout::longest_vector};

}  // namespace our_kernels_detail

inline constexpr KernelEntry our_kernels[] = {
    portable_kernels::crc32c_bytewise,
    portable_kernels::crc32c_wordwise,
    portable_kernels::crc32c_slicing_by_4,
    portable_kernels::crc32c_slicing_by_8,
    portable_kernels::crc32c_slicing_by_8_const,
    {.id = "crc32c_arm_crc", .op = Operation::crc32c, .needs = targets::crc32c_arm_crc,
     .method = "one chain of CRC32CX instructions, four 8-byte steps a turn",
     .blocks = {crc32c_arm_crc_layout::word, crc32c_arm_crc_layout::turn}, .servable = true,
     .kernel = crc32c_arm_crc, .register_kernel = crc32c_arm_crc_update},
    // Not served: a core's CRC pipe takes one CRC32CX a cycle, and where one chain already keeps
    // it busy (Neoverse N1 and V1 forward a CRC result to the next CRC in one cycle) three gain
    // nothing and pay for the joins.
    {.id = "crc32c_arm_3way", .op = Operation::crc32c, .needs = targets::crc32c_arm_3way,
     .method = "three chains of CRC32CX per block, joined by PMULL",
     .blocks = {our_kernels_detail::arm_3way_blocks[0], our_kernels_detail::arm_3way_blocks[1],
                our_kernels_detail::arm_3way_blocks[2], our_kernels_detail::arm_3way_blocks[3]},
     .kernel = crc32c_arm_3way, .register_kernel = crc32c_arm_3way_update},
    {.id = "crc32c_arm_pmull", .op = Operation::crc32c, .needs = targets::crc32c_arm_pmull,
     .method = "PMULL folding of four 128-bit accumulators over 64 bytes per turn, Barrett reduction",
     .blocks = {crc32c_arm_pmull_layout::chunk, crc32c_arm_pmull_layout::turn, 2 * crc32c_arm_pmull_layout::turn},
     .servable = true, .kernel = crc32c_arm_pmull, .register_kernel = crc32c_arm_pmull_update},
    {.id = "crc32c_arm_pmull_eor3", .op = Operation::crc32c, .needs = targets::crc32c_arm_pmull_eor3,
     .method = "PMULL folding as crc32c_arm_pmull, each fold's two products and the data added by one EOR3",
     .blocks = {crc32c_arm_pmull_layout::chunk, crc32c_arm_pmull_layout::turn, 2 * crc32c_arm_pmull_layout::turn},
     .servable = true, .kernel = crc32c_arm_pmull_eor3, .register_kernel = crc32c_arm_pmull_eor3_update},
    // Below one block it is crc32c_arm_pmull; the second block is the first to take in chains
    // from before it.
    {.id = "crc32c_arm_fused", .op = Operation::crc32c, .needs = targets::crc32c_arm_fused,
     .method = "PMULL folding and two CRC32CX chains on separate stretches of each block, in one loop",
     .blocks = {crc32c_arm_pmull_layout::chunk, crc32c_arm_pmull_layout::turn, crc32c_arm_fused_layout::block,
                2 * crc32c_arm_fused_layout::block},
     .servable = true, .kernel = crc32c_arm_fused, .register_kernel = crc32c_arm_fused_update},

    portable_kernels::popcount_bithacks,
    portable_kernels::popcount_table,
    {.id = "popcount_neon", .op = Operation::popcount,
     .method = "CNT per byte on 16-byte vectors, four a turn, widened by UADALP into 16-bit lanes per block",
     .blocks = {popcount_neon_layout::vector, popcount_neon_layout::turn,
                popcount_neon_layout::turn * popcount_neon_layout::block_turns},
     .servable = true, .kernel = popcount_neon, .wide_kernel = popcount_neon_wide},
    // Its blocks are those at the shortest vector and the longest; the unit tests run it at the
    // lengths between.
    {.id = "popcount_sve", .op = Operation::popcount, .needs = targets::popcount_sve,
     .method = "CNT on whole SVE vectors of any length into 64-bit counters, four a turn, the tail predicated",
     .blocks = {our_kernels_detail::sve_blocks[0], our_kernels_detail::sve_blocks[1],
                our_kernels_detail::sve_blocks[2], our_kernels_detail::sve_blocks[3]},
     .servable = true, .kernel = popcount_sve, .wide_kernel = popcount_sve_wide},

    // The read ceiling: every byte loaded and folded, nothing else; never served.
    {.id = "read_neon", .op = Operation::read,
     .method = "16-byte loads, four accumulators, XOR of the 32-bit words",
     .blocks = {read_detail::word, read_neon_layout::vector, read_neon_layout::accumulators * read_neon_layout::vector},
     .kernel = read_neon},
    {.id = "read_sve", .op = Operation::read, .needs = targets::read_sve,
     .method = "whole SVE vectors of any length, four accumulators, the tail predicated",
     .blocks = {our_kernels_detail::sve_blocks[0], our_kernels_detail::sve_blocks[1],
                our_kernels_detail::sve_blocks[2], our_kernels_detail::sve_blocks[3]},
     .kernel = read_sve},
};

}  // namespace crcpop
