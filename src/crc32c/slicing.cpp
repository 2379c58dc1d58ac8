// SPDX-License-Identifier: BSD-3-Clause
// The slicing tables and the three table-driven kernels that take a word or two per turn.
#include "crc32c/crc32c.h"

#include "crc32c/crc32c_frame.h"
#include "crc32c/table_region.h"

namespace crcpop {

void build_slicing_tables() {
    std::uint32_t(&t)[8][256] = slicing_tables;
    // Table 0 gets its own copy of the byte remainders: this builder must not depend on
    // crc_table having been built.
    for (std::uint32_t n = 0; n < 256; ++n) t[0][n] = crc32c_byte_remainder(n);
    // Table k is table k - 1 followed by one zero byte, stepped through table 0.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t crc = t[0][n];
        for (int k = 1; k < 8; ++k) {
            crc = (crc >> 8) ^ t[0][crc & 0xFFu];
            t[k][n] = crc;
        }
    }
}

std::uint32_t crc32c_wordwise(const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t(&t0)[256] = slicing_tables[0];
    std::uint32_t crc = 0xFFFFFFFFu;
    const Crc32cSplit split = crc32c_split(p, n, crc32c_turn::word);
    for (std::uint32_t i = 0; i < split.head; ++i) crc = crc32c_byte_step(crc, *p++, t0);
    for (std::uint32_t i = 0; i < split.turns; ++i, p += crc32c_turn::word) {
        crc ^= crc32c_load_word(p);
        crc = (crc >> 8) ^ crc_table[crc & 0xFFu];
        crc = (crc >> 8) ^ crc_table[crc & 0xFFu];
        crc = (crc >> 8) ^ crc_table[crc & 0xFFu];
        crc = (crc >> 8) ^ crc_table[crc & 0xFFu];
    }
    for (std::uint32_t i = 0; i < split.tail; ++i) crc = crc32c_byte_step(crc, *p++, crc_table);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t crc32c_slicing_by_4(const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t(&t)[8][256] = slicing_tables;
    std::uint32_t crc = 0xFFFFFFFFu;
    const Crc32cSplit split = crc32c_split(p, n, crc32c_turn::word);
    for (std::uint32_t i = 0; i < split.head; ++i) crc = crc32c_byte_step(crc, *p++, t[0]);
    for (std::uint32_t i = 0; i < split.turns; ++i, p += crc32c_turn::word) {
        const std::uint32_t x = crc ^ crc32c_load_word(p);
        // The byte that enters first passes through the most later steps.
        crc = t[3][x & 0xFFu] ^ t[2][(x >> 8) & 0xFFu] ^ t[1][(x >> 16) & 0xFFu] ^ t[0][x >> 24];
    }
    for (std::uint32_t i = 0; i < split.tail; ++i) crc = crc32c_byte_step(crc, *p++, t[0]);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t crc32c_slicing_by_8(const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t(&t)[8][256] = slicing_tables;
    std::uint32_t crc = 0xFFFFFFFFu;
    const Crc32cSplit split = crc32c_split(p, n, crc32c_turn::slicing_by_8);
    for (std::uint32_t i = 0; i < split.head; ++i) crc = crc32c_byte_step(crc, *p++, t[0]);
    // The head aligns to 4 only, so a turn's two words are two 32-bit loads.
    for (std::uint32_t i = 0; i < split.turns; ++i, p += crc32c_turn::slicing_by_8) {
        const std::uint32_t x = crc ^ crc32c_load_word(p);
        const std::uint32_t y = crc32c_load_word(p + 4);
        crc = t[7][x & 0xFFu] ^ t[6][(x >> 8) & 0xFFu] ^ t[5][(x >> 16) & 0xFFu] ^ t[4][x >> 24] ^ t[3][y & 0xFFu] ^
              t[2][(y >> 8) & 0xFFu] ^ t[1][(y >> 16) & 0xFFu] ^ t[0][y >> 24];
    }
    for (std::uint32_t i = 0; i < split.tail; ++i) crc = crc32c_byte_step(crc, *p++, t[0]);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace crcpop
