// SPDX-License-Identifier: BSD-3-Clause
// The bytes every report row is timed on (the sample buffer of the tables' region,
// crc32c/table_region.h), and the routine that times one row.
#pragma once

#include <cstdint>

#include "crc32c/table_region.h"
#include "kernel/kernel.h"

inline constexpr std::uint32_t size_columns[7] = {250, 1025, 4103, 16384, 65537, 262151, 1048576};

// The sample bytes (sample_bytes.h) over the whole buffer.
void fill_sample_buffer();

// Prints the label, then per column the fewest cycles of 20 calls and the 20th result.
void measure_row(const char* label, crcpop::Kernel kernel);
