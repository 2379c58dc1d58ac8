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

}  // namespace crcpop
