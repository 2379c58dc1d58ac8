// SPDX-License-Identifier: BSD-3-Clause
// Folding with PMULL on 128-bit registers, Barrett reduction at the end: the kernel needs
// PMULL alone, no CRC32 instruction. This file alone is compiled with -march=armv8-a+aes.
#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/arm/pmull_fold.h"

namespace crcpop {

std::uint32_t crc32c_arm_pmull_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return pmull::run(crc, p, n);
}

std::uint32_t crc32c_arm_pmull(const std::uint8_t* p, std::uint32_t n) { return ~pmull::run(~0u, p, n); }

}  // namespace crcpop
