// SPDX-License-Identifier: BSD-3-Clause
// One chain of 64-bit CRC32 instructions: three cycles of latency per 8 bytes. Built, for SSE4.2,
// in the x86-64 builds alone, where the 64-bit form exists.
#include "crc32c/x86/crc32c_fast.h"

#include "crc32c/x86/crc32c_chain.h"

namespace crcpop {

std::uint32_t crc32c_hw64_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return crc32c_chain::run(crc, p, n);
}

// The register form inlined, rather than called: a call and its return are a good part of a
// short range's time.
[[gnu::flatten]] std::uint32_t crc32c_hw64(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw64_update(~0u, p, n);
}

}  // namespace crcpop
