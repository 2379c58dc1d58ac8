// SPDX-License-Identifier: BSD-3-Clause
// Copies with CRC-32C on crc32c_vpclmul's folding: four 256-bit accumulators over 128 bytes a
// turn, each 32-byte load stored to the destination as it is folded (store_beside.h).
#include "copy/x86/copy_fast.h"

#include <algorithm>

#include "copy/x86/store_beside.h"

namespace crcpop {

std::uint32_t copy_vpclmul(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    return vpclmul::run(reg, src, n, copy::StoreBeside{dst, src});
}

// Up to the destination's first 32-byte boundary with ordinary stores, then streaming: the two
// runs cost one reduction more than one would, nothing against a range worth streaming.
std::uint32_t copy_vpclmul_stream(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    const std::uint32_t head =
        std::min(n, static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(dst)) & 31u);
    reg = vpclmul::run(reg, src, head, copy::StoreBeside{dst, src});
    reg = vpclmul::run(reg, src + head, n - head, copy::StreamBeside{dst + head, src + head});
    _mm_sfence();
    return reg;
}

}  // namespace crcpop
