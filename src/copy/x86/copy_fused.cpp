// SPDX-License-Identifier: BSD-3-Clause
// Copies with CRC-32C on crc32c_fused's loop: the folded stretch's 32-byte loads and the chains'
// words, each stored to the destination as it is loaded (store_beside.h).
#include "copy/x86/copy_fast.h"

#include "copy/x86/store_beside.h"
#include "crc32c/x86/fused_run.h"

namespace crcpop {

std::uint32_t copy_fused(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    return fused::run(reg, src, n, copy::StoreBeside{dst, src});
}

}  // namespace crcpop
