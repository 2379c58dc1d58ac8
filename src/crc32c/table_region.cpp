// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/table_region.h"

#include <cstddef>

namespace crcpop {

// Defines the one object behind the header's references and checks its layout.
PlacedTableRegion placed_table_region;

static_assert(sizeof(TableRegion) == 1024 + sample_buffer_size + 8192, "the arrays must be adjacent");
// Checking region suffices, as the 1024 bytes of crc_table before sample_buffer are a multiple of
// 16.
static_assert(offsetof(PlacedTableRegion, region) % 16 == 8, "sample_buffer starts 8 bytes past a 16-byte boundary");

}  // namespace crcpop
