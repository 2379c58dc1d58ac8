// Population count: the number of set bits in a byte range, by seven methods.
#pragma once

#include <cstdint>

// Entry i is the number of set bits in the byte value i.
extern const std::uint8_t byte_popcount_table[256];

// Every kernel starts on a 64-byte boundary. A small loop that straddles one runs at about half
// speed on some processors, so this keeps the timings from depending on where the linker
// happens to place each kernel.

// Base instruction set only: these run on every processor.
[[gnu::aligned(64)]] std::uint32_t popcount_bithacks(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_table(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_sse2(const std::uint8_t* p, std::uint32_t n);

// SSSE3 (PSHUFB): call only when CPUID leaf 1 reports it in ECX bit 9.
[[gnu::aligned(64)]] std::uint32_t popcount_ssse3(const std::uint8_t* p, std::uint32_t n);

// POPCNT: call only when CPUID leaf 1 reports it in ECX bit 23.
[[gnu::aligned(64)]] std::uint32_t popcount_hw(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_hw_aligned(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t popcount_hw_unrolled(const std::uint8_t* p, std::uint32_t n);
