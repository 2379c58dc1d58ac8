// SPDX-License-Identifier: BSD-3-Clause
// Slicing-by-8 on tables the compiler computes: a CRC-32C kernel for any x86 processor that
// needs no initialisation, so the library can serve it where SSE4.2 is missing.
#pragma once

#include <cstdint>

namespace crcpop {

// Bytes per turn: two 32-bit words, one lookup per byte.
inline constexpr std::uint32_t crc32c_slicing_by_8_const_turn = 8;

// The bare register after the n bytes at p, from crc (no initial value, no final inversion).
std::uint32_t crc32c_slicing_by_8_const_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The CRC-32C of the n bytes at p; reads exactly those bytes.
std::uint32_t crc32c_slicing_by_8_const(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
