// SPDX-License-Identifier: BSD-3-Clause
// Copy kernels: each copies [src, src + n) to [dst, dst + n) (which must not overlap), loading
// and storing nothing outside the two ranges, and returns the bare CRC-32C register after the
// bytes from reg, from the same loads. Any addresses and any n; n = 0 touches nothing.
#pragma once

#include <cstdint>

namespace crcpop {

// AVX2 and VPCLMULQDQ (and the OS's YMM state): crc32c_vpclmul's folding, each load stored to
// the destination beside its fold.
std::uint32_t copy_vpclmul(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// The same with non-temporal stores from the first 32-byte boundary of the destination on, so
// that a copy larger than the caches neither reads the destination's lines first nor evicts
// the source's; a store fence ends it.
std::uint32_t copy_vpclmul_stream(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// AVX-512F, AVX-512BW, VPCLMULQDQ, PCLMULQDQ and SSE4.2 (and the OS's ZMM state):
// crc32c_avx512_vpclmul's four 512-bit accumulators over 256 bytes a turn, each 64-byte load
// stored to the destination as it is folded, over the range's whole turns from its start; the
// rest, under a turn, by copy_vpclmul's steps.
std::uint32_t copy_avx512(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// The same with non-temporal 64-byte stores from the destination's first 64-byte boundary on,
// and a store fence at the end.
std::uint32_t copy_avx512_stream(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

#if defined(__x86_64__)
// SSE4.2, AVX2 and VPCLMULQDQ (and YMM state): crc32c_fused's folding and three CRC32 chains,
// each 32-byte load stored to the destination as it is folded and each chain's bytes of a turn
// as the chain takes them. x86-64 builds only: with the 32-bit builds' 4-byte steps the chains
// fall behind (64 KiB: 11.6 K ticks against copy_vpclmul's 8.5 K).
std::uint32_t copy_fused(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);
#endif

}  // namespace crcpop
