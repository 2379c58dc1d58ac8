#include "crc32c/crc32c.h"

#include "driver/sample.h"

void build_crc_table() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit) {
            // All ones when the bit shifted out is set: the XOR needs no branch on data.
            const std::uint32_t mask = 0u - (crc & 1u);
            crc = (crc >> 1) ^ (crc32c_polynomial & mask);
        }
        crc_table[n] = crc;
    }
}

std::uint32_t crc32c_bytewise(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t* const end = p + n; p != end; ++p) {
        crc = (crc >> 8) ^ crc_table[(crc ^ *p) & 0xFFu];
    }
    return crc ^ 0xFFFFFFFFu;
}
