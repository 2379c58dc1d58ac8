// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C kernels beyond the report, on the CRC32 instruction. Each reads exactly [p, p + n)
// from any address, needs no initialisation, and has a register form K_update(crc, p, n) on the
// bare register (no initial value, no final inversion); the plain K is ~K_update(~0u, p, n).
// Kernels start on a 64-byte boundary, as the report's population-count kernels do, so timings
// do not hang on where the linker puts them (here a shifted copy measured the same).
#pragma once

#include <cstdint>

namespace crcpop {

// The bytes of one step of a chain: the widest CRC32 form of this build (64-bit on x86-64).
inline constexpr std::uint32_t crc32c_chain_word = sizeof(void*);

// SSE4.2: one chain of 64-bit CRC32 instructions (built where its declaration says).
[[gnu::aligned(64)]] std::uint32_t crc32c_hw64(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw64_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// SSE4.2 and PCLMULQDQ: three CRC32 chains over three adjacent stretches of each block (64-bit
// instructions on x86-64, 32-bit ones on 32-bit builds), joined per block by carry-less
// multiplication.
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The three-way kernel's stretches (a block is three), longest first: blocks of each length
// while they fit, and what is left below the shortest block runs on one chain. On 32-bit builds
// a chain takes 4 bytes a step, so one more, shorter block pays there.
inline constexpr std::uint32_t crc32c_hw_3way_stretches[] = {
    4096,
    256,
    32,
#if !defined(__x86_64__)
    16,
#endif
};

}  // namespace crcpop
