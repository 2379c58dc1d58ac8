// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling on 64-bit Arm: kernels that only load every byte of their range, with the
// result read_sse2 has on x86 (the XOR of the range's 32-bit little-endian words counted from
// p, the last partial word padded with zeros).
#pragma once

#include <cstdint>

namespace crcpop {

namespace read_neon_layout {
inline constexpr std::uint32_t vector = 16;
inline constexpr std::uint32_t accumulators = 4;
}  // namespace read_neon_layout

std::uint32_t read_neon(const std::uint8_t* p, std::uint32_t n);  // 16-byte loads, the baseline
// Whole SVE vectors of any length, four a turn (kernel/arm/sve_layout.h).
std::uint32_t read_sve(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
