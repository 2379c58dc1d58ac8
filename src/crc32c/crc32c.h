// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial value all ones, final
// inversion): the lookup tables and the kernels.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t crc32c_polynomial = 0x82F63B78u;

void build_crc_table();

std::uint32_t crc32c_bytewise(const std::uint8_t* p, std::uint32_t n);
