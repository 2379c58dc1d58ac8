// SPDX-License-Identifier: BSD-3-Clause
// The table-driven report kernels' CRC-32C tables with the report's sample bytes between them, in
// one static region: the tables serve as readable guard bytes for the kernels that load whole
// words or blocks reaching just outside their range. Only one object can keep the three adjacent,
// and those kernels address their tables directly, so the region belongs with them rather than
// with the report. The tables are built at start-up by build_crc_table and build_slicing_tables;
// every other kernel has constant tables of its own.
#pragma once

#include <cstdint>

namespace crcpop {

inline constexpr std::uint32_t sample_buffer_size = 0x100000;

// The CRC table, the sample buffer and the slicing tables lie back to back.
struct TableRegion {
    std::uint32_t crc_table[256];
    std::uint8_t sample_buffer[sample_buffer_size];
    std::uint32_t slicing_tables[8][256];
};

// Eight bytes of lead put sample_buffer 8 bytes past a 16-byte boundary.
struct alignas(16) PlacedTableRegion {
    std::uint8_t lead[8];
    TableRegion region;
};

extern PlacedTableRegion placed_table_region;

inline constexpr TableRegion& table_region = placed_table_region.region;
inline constexpr std::uint32_t (&crc_table)[256] = table_region.crc_table;
inline constexpr std::uint8_t (&sample_buffer)[sample_buffer_size] = table_region.sample_buffer;
inline constexpr std::uint32_t (&slicing_tables)[8][256] = table_region.slicing_tables;

}  // namespace crcpop
