// The library's public entry points in the catalogue's Kernel form, so the sweep times them
// exactly as a caller sees them; named as the C functions they stand for, which is how the
// catalogue and the machine-code check know them. They are never served by the dispatch.
#pragma once

#include <cstdint>

namespace crcpop {

std::uint32_t crcpop_crc32c(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crcpop_popcount(const std::uint8_t* p, std::uint32_t n);  // exact below 2^29 bytes

}  // namespace crcpop
