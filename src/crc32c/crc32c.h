// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C (Castagnoli, reflected polynomial gf2::crc32c_reflected, initial value all ones, final
// inversion): the report's kernels and the builders of the tables they read (table_region.h).
#pragma once

#include <cstdint>

namespace crcpop {

// Fill crc_table and slicing_tables; run once at start-up, before any kernel.
void build_crc_table();
void build_slicing_tables();

// The word-wise kernels step single bytes up to a 4-byte boundary, then take whole turns of
// these many bytes, then single bytes again.
namespace crc32c_turn {
inline constexpr std::uint32_t word = 4;  // also the head's alignment
inline constexpr std::uint32_t slicing_by_8 = 8;
inline constexpr std::uint32_t hw_unrolled = 16;
}  // namespace crc32c_turn

// Each returns the CRC-32C of the n bytes at p and reads exactly those bytes. Each starts on a
// 64-byte boundary, as the population-count kernels do: crc32c_hw's four-instruction loop runs
// about a quarter slower where it straddles a 64-byte line, wherever the linker put it.
[[gnu::aligned(64)]] std::uint32_t crc32c_bytewise(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_wordwise(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_slicing_by_4(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_slicing_by_8(const std::uint8_t* p, std::uint32_t n);

// These two need a processor with SSE4.2 (CPUID leaf 1, ECX bit 20): x86/crc32c_hw.cpp.
[[gnu::aligned(64)]] std::uint32_t crc32c_hw(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_unrolled(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
