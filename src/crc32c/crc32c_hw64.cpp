// One chain of 64-bit CRC32 instructions: three cycles of latency per 8 bytes. Only this file's
// functions are compiled for SSE4.2, and only in x86-64 builds, where the 64-bit form exists.
#include "crc32c/crc32c_fast.h"

#if defined(__x86_64__)

#include "crc32c/crc32c_chain.h"

namespace crcpop {

[[gnu::target("sse4.2")]] std::uint32_t crc32c_hw64_update(std::uint32_t crc, const std::uint8_t* p,
                                                            std::uint32_t n) {
    return crc32c_chain::run(crc, p, n);
}

[[gnu::target("sse4.2")]] std::uint32_t crc32c_hw64(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw64_update(~0u, p, n);
}

}  // namespace crcpop

#endif
