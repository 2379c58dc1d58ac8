// The library's public entry points in the catalogue's Kernel form, so the sweep times them
// exactly as a caller sees them. They are never served by the dispatch.
#pragma once

#include <cstdint>

namespace crcpop {

std::uint32_t library_crc32c(const std::uint8_t* p, std::uint32_t n);    // crcpop_crc32c
std::uint32_t library_popcount(const std::uint8_t* p, std::uint32_t n);  // crcpop_popcount, below 2^29 bytes

}  // namespace crcpop
