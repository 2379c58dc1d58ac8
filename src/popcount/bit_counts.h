// SPDX-License-Identifier: BSD-3-Clause
// Entry i is the number of set bits of the value i, worked out by the compiler: the byte table of
// popcount_table, and the nibble table that the PSHUFB kernels look each half of a byte up in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crcpop {

template <std::size_t N>
struct BitCounts {
    std::uint8_t count[N];
};

// i's count is its lowest bit plus the count of i / 2, which comes earlier in the table.
template <std::size_t N>
consteval BitCounts<N> bit_counts() {
    BitCounts<N> t{};
    for (std::size_t i = 1; i < N; ++i) t.count[i] = static_cast<std::uint8_t>((i & 1u) + t.count[i / 2]);
    return t;
}

alignas(64) inline constexpr BitCounts<256> byte_bit_counts = bit_counts<256>();
alignas(16) inline constexpr BitCounts<16> nibble_bit_counts = bit_counts<16>();

inline constexpr const std::uint8_t (&byte_popcount_table)[256] = byte_bit_counts.count;
inline constexpr const std::uint8_t (&nibble_popcounts)[16] = nibble_bit_counts.count;

}  // namespace crcpop
