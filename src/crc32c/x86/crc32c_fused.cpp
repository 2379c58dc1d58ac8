// SPDX-License-Identifier: BSD-3-Clause
// Folding and CRC32 chains in one loop (fused_run.h), over the bytes as they are.
#include "crc32c/x86/crc32c_folding.h"

#include "crc32c/x86/fused_run.h"

namespace crcpop {

std::uint32_t crc32c_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return fused::run(crc, p, n);
}

std::uint32_t crc32c_fused(const std::uint8_t* p, std::uint32_t n) { return ~fused::run(~0u, p, n); }

}  // namespace crcpop
