// CRC-32C kernels that fold the range with carry-less multiplication. Each reads exactly
// [p, p + n) from any address and needs no initialisation; K_update(crc, p, n) steps the bare
// register (no initial value, no final inversion) and the plain K is ~K_update(~0u, p, n).
#pragma once

#include <cstdint>

namespace crcpop {

// SSE4.1 and PCLMULQDQ: four 128-bit accumulators over 64 bytes per turn.
std::uint32_t crc32c_clmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_clmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// For the tests, the kernels' own steps on one 16-byte chunk: folded forward by `bytes` with
// the constant the kernels use for that distance, and reduced to the register it leaves.
void crc32c_clmul_fold(const std::uint8_t* chunk, std::uint32_t bytes, std::uint8_t* folded);
std::uint32_t crc32c_clmul_reduce(const std::uint8_t* chunk);

// AVX2 and VPCLMULQDQ (and the OS's YMM state): four 256-bit accumulators over 128 bytes per
// turn, then 32-byte and 128-bit steps.
std::uint32_t crc32c_vpclmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// For the tests: the two 16-byte chunks at `chunks`, each folded forward by `bytes` in its lane.
void crc32c_vpclmul_fold(const std::uint8_t* chunks, std::uint32_t bytes, std::uint8_t* folded);

// SSE4.2, AVX2 and VPCLMULQDQ (and YMM state): each block is a stretch the four 256-bit
// accumulators fold, then three stretches of CRC32 chains, all in one loop so the CRC unit and
// the multiplier run together; the chains join the window at the next block's first turn.
std::uint32_t crc32c_fused(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_fused_layout {
// A turn folds 128 bytes with eight VPCLMULQDQ and takes five CRC32 steps on each chain: about
// the same time on each unit. A long block keeps the joins rare and the four streams long.
inline constexpr std::uint32_t turns = 32;  // per block
inline constexpr std::uint32_t chain_words = 5;  // CRC32 steps per chain and turn, of sizeof(void*) bytes
inline constexpr std::uint32_t folded = 128 * turns;
inline constexpr std::uint32_t stretch = chain_words * sizeof(void*) * turns;  // one chain's bytes
inline constexpr std::uint32_t block = folded + 3 * stretch;
}  // namespace crc32c_fused_layout

// For the tests: the fused kernel's join step, a chain's register r carried over the chain
// stretches after it (1 or 2) with the constant the kernel uses, reduced by a CRC32 step.
std::uint32_t crc32c_fused_shift(std::uint32_t r, std::uint32_t chains_after);

}  // namespace crcpop
