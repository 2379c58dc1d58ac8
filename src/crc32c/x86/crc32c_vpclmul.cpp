// SPDX-License-Identifier: BSD-3-Clause
// Folding with VPCLMULQDQ on 256-bit registers: four registers in flight over 128 bytes per
// turn; what is left goes to 32-byte steps, then to the 128-bit steps of clmul_fold.h. The steps
// are vpclmul_fold.h's, which crc32c_fused shares.
#include "crc32c/x86/crc32c_folding.h"

#include "crc32c/x86/vpclmul_fold.h"

namespace crcpop {

std::uint32_t crc32c_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return vpclmul::run(crc, p, n);
}

std::uint32_t crc32c_vpclmul(const std::uint8_t* p, std::uint32_t n) { return ~vpclmul::run(~0u, p, n); }

}  // namespace crcpop
