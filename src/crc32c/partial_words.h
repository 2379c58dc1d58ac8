// SPDX-License-Identifier: BSD-3-Clause
// The n < 16 bytes at p as two little-endian 64-bit words (bytes 0..7 and 8..15), the bytes
// past n zero, from loads of 8, 4, 2 and 1 bytes that together read exactly those bytes. Plain
// C++ for the folding kernels of any instruction set, which put the words in a vector register.
// Internal linkage: each kernel file, compiled for its own extensions, keeps its own copy.
#pragma once

#include <cstdint>
#include <cstring>

namespace crcpop::partial {
namespace {

struct Words {
    std::uint64_t low, high;
};

[[gnu::always_inline]] inline Words load(const std::uint8_t* p, std::uint32_t n) {
    const std::uint8_t* q = p + (n & 8);
    std::uint64_t rest = 0;
    if (n & 1) rest = q[n & 6];
    if (n & 2) {
        std::uint16_t w;
        std::memcpy(&w, q + (n & 4), 2);
        rest = (rest << 16) | w;
    }
    if (n & 4) {
        std::uint32_t w;
        std::memcpy(&w, q, 4);
        rest = (rest << 32) | w;
    }
    if (!(n & 8)) return {rest, 0};
    std::uint64_t first;
    std::memcpy(&first, p, 8);
    return {first, rest};
}

}  // namespace
}  // namespace crcpop::partial
