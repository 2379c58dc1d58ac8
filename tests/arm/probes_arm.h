// SPDX-License-Identifier: BSD-3-Clause
// The Arm kernels' internal steps, each compiled into the test program for its kernel's target
// (tests/CMakeLists.txt) from the kernel's own headers, so that the tests can hold a constant or
// a join to what it must do. Call one only where its kernel's catalogue entry runs.
#pragma once

#include <cstdint>

namespace probe {

// The PMULL kernels' steps on one 16-byte chunk: folded forward by `bytes` with the constants
// the kernels use for that distance, and reduced to the register it leaves.
void crc32c_arm_pmull_fold(const std::uint8_t* chunk, std::uint32_t bytes, std::uint8_t* folded);
std::uint32_t crc32c_arm_pmull_reduce(const std::uint8_t* chunk);

// The three-way kernel's join: the register r moved over `later` stretches (1 or 2: the first
// two chains' registers; 3: the register the block started from) of a block of stretch
// `stretch` (one of crc32c_arm_3way_stretches), by the kernel's constants, its PMULL and its
// CRC32CX step.
std::uint32_t crc32c_arm_3way_shift(std::uint32_t r, std::uint32_t stretch, unsigned later);

// The fused kernel's join: the first chain's register r carried over the second chain's
// stretch with the constant the kernel uses, reduced by a CRC32CX step.
std::uint32_t crc32c_arm_fused_shift(std::uint32_t r);

}  // namespace probe
