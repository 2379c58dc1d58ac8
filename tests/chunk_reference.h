// SPDX-License-Identifier: BSD-3-Clause
// The folding kernels' unit, a 16-byte chunk, as their tests hold its steps to a bit-at-a-time
// CRC: a chunk with one bit set, and the register left after a chunk and some zero bytes.
// Fold and reduction are linear over GF(2), so the 128 one-bit chunks prove a step for all.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reference.h"

struct Chunk {
    std::uint8_t bytes[16];
};

inline Chunk one_bit(unsigned bit) {
    Chunk c{};
    c.bytes[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
    return c;
}

// The register after the chunk and `zeros` zero bytes, from zero, one bit at a time.
inline std::uint32_t register_after(const Chunk& x, std::uint32_t zeros) {
    std::vector<std::uint8_t> bytes(16 + zeros, 0);
    std::memcpy(bytes.data(), x.bytes, 16);
    return reference_crc32c_register(0, bytes.data(), bytes.size());
}
