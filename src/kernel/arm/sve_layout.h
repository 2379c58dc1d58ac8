// SPDX-License-Identifier: BSD-3-Clause
// How the SVE kernels walk a range, whatever the processor's vector length: four whole vectors
// a turn, then single vectors, the last one under a WHILELT predicate. Their path changes at one
// vector and at one turn; the catalogue lists those lengths at the shortest vector (16 bytes)
// and the longest (256 bytes) the architecture allows.
#pragma once

#include <cstdint>

namespace crcpop::sve_layout {

inline constexpr std::uint32_t shortest_vector = 16, longest_vector = 256;
inline constexpr std::uint32_t vectors_per_turn = 4;

}  // namespace crcpop::sve_layout
