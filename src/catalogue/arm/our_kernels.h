// SPDX-License-Identifier: BSD-3-Clause
// What the Arm table's rows (kernels.def) name beside the kernels' own headers: the layouts their
// block lengths are made of (catalogue/our_kernels.h says what the table is for). There is no
// report on Arm; the report's portable rows are in the catalogue for the tools and the tests,
// their labels those rows' on x86.
#pragma once

#include <iterator>

#include "catalogue/catalogue.h"
#include "crc32c/arm/crc32c_arm.h"
#include "kernel/arm/sve_layout.h"
#include "popcount/arm/popcount_arm.h"
#include "read/arm/read_arm.h"
#include "read/read_tail.h"

namespace crcpop {

namespace our_kernels_detail {

// The three-way kernel's one chain's word, then each block (three stretches), shortest first.
static_assert(std::size(crc32c_arm_3way_stretches) == 3);
inline constexpr std::uint32_t arm_3way_blocks[] = {8, 3 * crc32c_arm_3way_stretches[2],
                                                    3 * crc32c_arm_3way_stretches[1], 3 * crc32c_arm_3way_stretches[0]};

// An SVE kernel's path changes at one vector and at one turn (kernel/arm/sve_layout.h), at the
// shortest and the longest vector length.
inline constexpr std::uint32_t sve_blocks[] = {
    sve_layout::shortest_vector, sve_layout::vectors_per_turn* sve_layout::shortest_vector, sve_layout::longest_vector,
    sve_layout::vectors_per_turn* sve_layout::longest_vector};

}  // namespace our_kernels_detail

}  // namespace crcpop
