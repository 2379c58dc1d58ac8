// SPDX-License-Identifier: BSD-3-Clause
// Population count: the number of set bits in a byte range. Here the kernels of the base
// instruction set, SSSE3 and 32-bit POPCNT (the report's rows and two of the library's); the
// wider ones are declared in x86/popcount_fast.h and arm/popcount_arm.h.
#pragma once

#include <cstdint>

namespace crcpop {

// How the kernels walk a range: 32-bit words (the masked ones aligned to them), 16-byte vectors,
// and the vectors' per-byte counts summed across lanes once per chunk.
namespace popcount_layout {
inline constexpr std::uint32_t word = 4;
inline constexpr std::uint32_t hw_unrolled_turn = 4 * word;
inline constexpr std::uint32_t vector = 16;
// Up to 31 blocks of per-lane counts (at most 8 each) fit an 8-bit lane: 31 * 8 = 248.
inline constexpr std::uint32_t vectors_per_chunk = 31;
}  // namespace popcount_layout

// Every kernel starts on a 64-byte boundary. A small loop that straddles one runs at about half
// speed on some processors, so this keeps the timings from depending on where the linker
// happens to place each kernel.

// Base instruction set only: these run on every processor (popcount_sse2 on every x86 one).
[[gnu::aligned(64)]] std::uint32_t popcount_bithacks(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_table(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_table_wide(const std::uint8_t* p, std::uint32_t n);  // the library's
[[gnu::aligned(64)]] std::uint32_t popcount_sse2(const std::uint8_t* p, std::uint32_t n);

// SSSE3 (PSHUFB): call only when CPUID leaf 1 reports it in ECX bit 9.
[[gnu::aligned(64)]] std::uint32_t popcount_ssse3(const std::uint8_t* p, std::uint32_t n);

// POPCNT: call only when CPUID leaf 1 reports it in ECX bit 23.
[[gnu::aligned(64)]] std::uint32_t popcount_hw(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_hw_wide(const std::uint8_t* p, std::uint32_t n);  // the library's
[[gnu::aligned(64)]] std::uint32_t popcount_hw_aligned(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_hw_unrolled(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
