// Pieces every word-wise CRC-32C kernel shares: the byte step and the split of a range into a
// byte-stepped head up to a 4-byte boundary, aligned words, and a byte-stepped tail.
#pragma once

#include <cstdint>
#include <cstring>

#include "crc32c/crc32c.h"

// The register after eight single-bit steps from n; the mask is all ones when the bit shifted
// out is set, so no branch depends on the data.
inline std::uint32_t crc32c_byte_remainder(std::uint32_t n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = ((0u - (crc & 1u)) & crc32c_polynomial) ^ (crc >> 1);
    return crc;
}

inline std::uint32_t crc32c_byte_step(std::uint32_t crc, std::uint8_t b, const std::uint32_t (&table)[256]) {
    return (crc >> 8) ^ table[(crc ^ b) & 0xFFu];
}

// A range as the word-wise kernels walk it: byte steps up to the next multiple of 4 (never more
// than n), whole turns of `unit` bytes, then the bytes left over. Counted once, before any loop.
struct Crc32cSplit {
    std::uint32_t head, turns, tail;
};

inline Crc32cSplit crc32c_split(const std::uint8_t* p, std::uint32_t n, std::uint32_t unit) {
    std::uint32_t h = static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(p)) & 3u;
    if (h > n) h = n;
    const std::uint32_t r = n - h;
    return {h, r / unit, r % unit};
}

// The 4-aligned word at p, little-endian as x86 loads it; memcpy keeps the byte buffer free of
// aliasing trouble and still compiles to one 32-bit load.
inline std::uint32_t crc32c_load_word(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, __builtin_assume_aligned(p, 4), sizeof w);
    return w;
}
