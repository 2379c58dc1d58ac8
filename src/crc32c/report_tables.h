// SPDX-License-Identifier: BSD-3-Clause
// The report's CRC-32C tables and the bytes it times, in one static region: the tables serve as
// readable guard bytes for the kernels that load whole words or blocks reaching just outside
// their range. Only the report's table-driven kernels read the tables (built at start-up by
// build_crc_table and build_slicing_tables); every other kernel has constant tables of its own.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t sample_buffer_size = 0x100000;

// The CRC table, the sample buffer and the slicing tables lie back to back.
struct SampleRegion {
    std::uint32_t crc_table[256];
    std::uint8_t sample_buffer[sample_buffer_size];
    std::uint32_t slicing_tables[8][256];
};

// Eight bytes of lead put sample_buffer 8 bytes past a 16-byte boundary.
struct alignas(16) PlacedSampleRegion {
    std::uint8_t lead[8];
    SampleRegion region;
};

extern PlacedSampleRegion placed_sample_region;

inline constexpr SampleRegion& sample_region = placed_sample_region.region;
inline constexpr std::uint32_t (&crc_table)[256] = sample_region.crc_table;
inline constexpr std::uint8_t (&sample_buffer)[sample_buffer_size] = sample_region.sample_buffer;
inline constexpr std::uint32_t (&slicing_tables)[8][256] = sample_region.slicing_tables;
