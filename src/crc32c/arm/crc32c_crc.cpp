// SPDX-License-Identifier: BSD-3-Clause
// One chain of CRC32CX instructions: each step waits for the one before, so the chain runs at
// the instruction's latency (one cycle on cores that forward a CRC result straight to the next
// CRC, as Neoverse N1 does). This file alone is compiled with -march=armv8-a+crc.
#include "crc32c/arm/crc32_chain.h"
#include "crc32c/arm/crc32c_arm.h"

namespace crcpop {

static_assert(crc32c_arm_crc_layout::word == 8 && crc32c_arm_crc_layout::turn == 32,
              "the chain's steps and its loop's unrolling (crc32_chain.h)");

std::uint32_t crc32c_arm_crc_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return crc32_chain::run(crc, p, n);
}

std::uint32_t crc32c_arm_crc(const std::uint8_t* p, std::uint32_t n) { return ~crc32_chain::run(~0u, p, n); }

}  // namespace crcpop
