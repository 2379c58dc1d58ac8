// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C kernels for 64-bit Arm. Each reads exactly [p, p + n) from any address and needs no
// initialisation; K_update(crc, p, n) steps the bare register (no initial value, no final
// inversion) and the plain K is ~K_update(~0u, p, n). Each file is compiled for the extensions
// its kernel needs and no more; the build's baseline is Armv8-A with Advanced SIMD. Kernels
// start on a 64-byte boundary, as the x86 ones do, so that timings do not hang on where the
// linker puts them.
#pragma once

#include <cstdint>

namespace crcpop {

// CRC32: one chain of CRC32CX instructions, 8 bytes a step, four steps a turn.
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_crc(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_crc_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_arm_crc_layout {
inline constexpr std::uint32_t word = 8;         // one CRC32CX step
inline constexpr std::uint32_t turn = 4 * word;  // the unrolled loop
}  // namespace crc32c_arm_crc_layout

// CRC32 and PMULL: three CRC32CX chains over three adjacent stretches of each block, joined per
// block by carry-less multiplies and one CRC32CX step.
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_3way(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The three-way kernel's stretches (a block is three), longest first: blocks of each length
// while they fit; what is left below the shortest block runs on one chain.
inline constexpr std::uint32_t crc32c_arm_3way_stretches[] = {4096, 256, 32};

// PMULL: four 128-bit accumulators over 64 bytes a turn, then 16-byte steps, the partial last
// chunk, and Barrett reduction to 32 bits.
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_pmull(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_pmull_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// PMULL and SHA3: the same folding, each accumulator's two products and the next data added by
// one EOR3.
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_pmull_eor3(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_pmull_eor3_update(std::uint32_t crc, const std::uint8_t* p,
                                                                std::uint32_t n);

namespace crc32c_arm_pmull_layout {
inline constexpr std::uint32_t chunk = 16;        // one 128-bit register; shorter ranges take their own path
inline constexpr std::uint32_t turn = 4 * chunk;  // the four accumulators
}  // namespace crc32c_arm_pmull_layout

// CRC32 and PMULL: each block is a stretch the four accumulators fold, then two stretches of
// CRC32CX chains, in one loop, so that the multiplier and the CRC unit run side by side; the
// chains' register joins the window at the next block's first turn. Below one block it is the
// PMULL kernel.
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_fused(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_arm_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_arm_fused_layout {
// A turn folds 64 bytes with eight PMULL and takes four CRC32CX steps on each chain: on a core
// with one multiplier pipe and one CRC pipe (Neoverse N1) about the same time on each. Two
// chains hide a CRC32CX latency of two cycles.
inline constexpr std::uint32_t turns = 32;       // per block
inline constexpr std::uint32_t chain_words = 4;  // 8-byte steps per chain and turn
inline constexpr std::uint32_t folded = crc32c_arm_pmull_layout::turn * turns;
inline constexpr std::uint32_t stretch = 8 * chain_words * turns;  // one chain's bytes
inline constexpr std::uint32_t block = folded + 2 * stretch;
}  // namespace crc32c_arm_fused_layout

}  // namespace crcpop
