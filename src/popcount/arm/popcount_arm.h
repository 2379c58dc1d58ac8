// SPDX-License-Identifier: BSD-3-Clause
// Population-count kernels for 64-bit Arm. Each reads exactly the bytes [p, p + n), at any
// address and for any n; the count is exact while it fits 32 bits (n below 2^29), and no
// internal counter overflows for any n. Each starts on a 64-byte boundary, for the reason
// popcount/popcount.h gives. Each K_wide is K's wide form (kernel/kernel.h), the library's.
#pragma once

#include <cstdint>

namespace crcpop {

// Advanced SIMD, the baseline: CNT per byte, four vectors summed per byte, then UADALP widening
// into 16-bit lanes and, every block, into 64-bit totals.
[[gnu::aligned(64)]] std::uint32_t popcount_neon(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_neon_wide(const std::uint8_t* p, std::uint32_t n);

namespace popcount_neon_layout {
inline constexpr std::uint32_t vector = 16;
inline constexpr std::uint32_t turn = 4 * vector;
// The 16-bit lanes take one block of turns before they are widened: a turn adds at most 64 to a
// lane, so 1023 turns would still fit.
inline constexpr std::uint32_t block_turns = 256;
}  // namespace popcount_neon_layout

// SVE, at whatever vector length the processor has: CNT on 64-bit elements of whole vectors
// into 64-bit counters, four vectors a turn (kernel/arm/sve_layout.h), the tail under a WHILELT
// predicate.
[[gnu::aligned(64)]] std::uint32_t popcount_sve(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_sve_wide(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
