// SPDX-License-Identifier: BSD-3-Clause
// Pieces every word-wise CRC-32C kernel of the report shares: the byte step and the split of a
// range into a byte-stepped head up to a 4-byte boundary, aligned words, and a byte-stepped tail.
// Always inlined, so a kernel compiled for an extension never leaves a copy of them for others.
#pragma once

#include <cstdint>

#include "crc32c/crc32c.h"
#include "crc32c/gf2.h"
#include "kernel/load.h"

namespace crcpop {

// The register after eight single-bit steps from n; the mask is all ones when the bit shifted
// out is set, so no branch depends on the data.
[[gnu::always_inline]] inline std::uint32_t crc32c_byte_remainder(std::uint32_t n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = ((0u - (crc & 1u)) & crcpop::gf2::crc32c_reflected) ^ (crc >> 1);
    return crc;
}

[[gnu::always_inline]] inline std::uint32_t crc32c_byte_step(std::uint32_t crc, std::uint8_t b,
                                                             const std::uint32_t (&table)[256]) {
    return (crc >> 8) ^ table[(crc ^ b) & 0xFFu];
}

// A range as the word-wise kernels walk it: byte steps up to the next multiple of 4 (never more
// than n), whole turns of `unit` bytes, then the bytes left over. Counted once, before any loop.
struct Crc32cSplit {
    std::uint32_t head, turns, tail;
};

[[gnu::always_inline]] inline Crc32cSplit crc32c_split(const std::uint8_t* p, std::uint32_t n, std::uint32_t unit) {
    std::uint32_t h = static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(p)) & (crc32c_turn::word - 1);
    if (h > n) h = n;
    const std::uint32_t r = n - h;
    return {h, r / unit, r % unit};
}

// The 4-aligned word at p: one 32-bit load.
[[gnu::always_inline]] inline std::uint32_t crc32c_load_word(const std::uint8_t* p) {
    return crcpop::load<std::uint32_t>(__builtin_assume_aligned(p, crc32c_turn::word));
}

}  // namespace crcpop
