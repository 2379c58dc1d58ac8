// The bytes every kernel is timed on, and the routine that times one report row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crcpop.h"

inline constexpr std::uint32_t sample_buffer_size = 0x100000;

// The CRC table, the sample buffer and the slicing tables lie back to back, so that the
// tables serve as readable guard bytes for the kernels that load whole words or blocks
// reaching just outside their range.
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

inline constexpr std::uint32_t size_columns[7] = {250, 1025, 4103, 16384, 65537, 262151, 1048576};

// The report's generator and seed, from dst's first byte: x = x * 214013 + 2531011, byte = x >> 16.
void fill_with_sample_bytes(std::uint8_t* dst, std::size_t n);
void fill_sample_buffer();

// Prints the label, then per column the fewest cycles of 20 calls and the 20th result.
void measure_row(const char* label, Kernel kernel);
