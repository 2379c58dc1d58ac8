// SPDX-License-Identifier: BSD-3-Clause
// The PMULL folding kernel with SHA3's EOR3: a fold's two products and the data they meet are
// added in one instruction, one step less on each accumulator's chain. This file alone is
// compiled with -march=armv8-a+aes+sha3.
#if !defined(__ARM_FEATURE_SHA3)
#error "the EOR3 kernel file is compiled with -march=armv8-a+aes+sha3"
#endif

#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/arm/pmull_fold.h"

namespace crcpop {

std::uint32_t crc32c_arm_pmull_eor3_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return pmull::run(crc, p, n);
}

std::uint32_t crc32c_arm_pmull_eor3(const std::uint8_t* p, std::uint32_t n) { return ~pmull::run(~0u, p, n); }

}  // namespace crcpop
