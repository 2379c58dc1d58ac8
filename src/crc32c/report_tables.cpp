// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/report_tables.h"

#include <cstddef>

PlacedSampleRegion placed_sample_region;

static_assert(sizeof(SampleRegion) == 1024 + sample_buffer_size + 8192, "the arrays must be adjacent");
static_assert(offsetof(PlacedSampleRegion, region) % 16 == 8, "sample_buffer starts 8 bytes past a 16-byte boundary");
