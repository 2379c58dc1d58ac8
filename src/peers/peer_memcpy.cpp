// SPDX-License-Identifier: BSD-3-Clause
#include <cstring>

#include "peers/peers.h"

namespace crcpop {

// The C library's memcpy, through a pointer the compiler cannot see through, so that it is the
// library's code that runs and not an inlined copy.
std::uint32_t peer_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    void* (*volatile copy)(void*, const void*, std::size_t) = std::memcpy;
    if (n != 0) copy(dst, src, n);
    return reg;
}

}  // namespace crcpop
