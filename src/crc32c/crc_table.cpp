// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/crc32c.h"

#include "crc32c/crc32c_frame.h"
#include "crc32c/table_region.h"

namespace crcpop {

void build_crc_table() {
    for (std::uint32_t n = 0; n < 256; ++n) crc_table[n] = crc32c_byte_remainder(n);
}

std::uint32_t crc32c_bytewise(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t* const end = p + n; p != end; ++p) crc = crc32c_byte_step(crc, *p, crc_table);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace crcpop
