// CRC-32C kernels beyond the report, on the CRC32 instruction. Each reads exactly [p, p + n)
// from any address, needs no initialisation, and has a register form K_update(crc, p, n) on the
// bare register (no initial value, no final inversion); the plain K is ~K_update(~0u, p, n).
// Kernels start on a 64-byte boundary, as the report's population-count kernels do.
#pragma once

#include <cstdint>

namespace crcpop {

#if defined(__x86_64__)
// SSE4.2: one chain of 64-bit CRC32 instructions. x86-64 builds only.
[[gnu::aligned(64)]] std::uint32_t crc32c_hw64(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw64_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
#endif

// SSE4.2 and PCLMULQDQ: three CRC32 chains over three adjacent stretches of each block (64-bit
// instructions on x86-64, 32-bit ones on 32-bit builds), joined per block by carry-less
// multiplication.
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The three-way kernel's stretch lengths, longest first: a block is three stretches. What is
// left below the shortest block runs on one chain.
inline constexpr std::uint32_t crc32c_hw_3way_stretches[] = {4096, 256, 32};

// The kernel's join step alone, for the tests: the register r moved over the bytes that follow
// stretch `tier` (0 = longest) and `later` more stretches of it (1 or 2), by the constant the
// kernel uses and the same multiply-and-fold it runs.
std::uint32_t crc32c_hw_3way_shift(std::uint32_t r, unsigned tier, unsigned later);

}  // namespace crcpop
