// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial value all ones, final
// inversion): the lookup tables and the kernels.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t crc32c_polynomial = 0x82F63B78u;

// Fill crc_table and slicing_tables; run once at start-up, before any kernel.
void build_crc_table();
void build_slicing_tables();

// Each returns the CRC-32C of the n bytes at p and reads exactly those bytes. Each starts on a
// 64-byte boundary, as the population-count kernels do: crc32c_hw's four-instruction loop runs
// about a quarter slower where it straddles a 64-byte line, wherever the linker put it.
[[gnu::aligned(64)]] std::uint32_t crc32c_bytewise(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_wordwise(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_slicing_by_4(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_slicing_by_8(const std::uint8_t* p, std::uint32_t n);

// These two need a processor with SSE4.2 (CPUID leaf 1, ECX bit 20).
[[gnu::aligned(64)]] std::uint32_t crc32c_hw(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint32_t crc32c_hw_unrolled(const std::uint8_t* p, std::uint32_t n);
