// SPDX-License-Identifier: BSD-3-Clause
// The report's two kernels whose body runs on the SSE4.2 CRC32 instruction. This file alone is
// compiled for SSE4.2 (its target in CMakeLists.txt); the report calls them only when CPUID
// reports it.
#include "crc32c/crc32c.h"

#include <nmmintrin.h>

#include "crc32c/crc32c_frame.h"
#include "crc32c/table_region.h"

namespace crcpop {

// The instruction steps the same register as the table, with no initial value or inversion of
// its own, so the head's table steps hand over to it directly.
std::uint32_t crc32c_hw(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    const Crc32cSplit split = crc32c_split(p, n, crc32c_turn::word);
    for (std::uint32_t i = 0; i < split.head; ++i) crc = crc32c_byte_step(crc, *p++, slicing_tables[0]);
    for (std::uint32_t i = 0; i < split.turns; ++i, p += crc32c_turn::word)
        crc = _mm_crc32_u32(crc, crc32c_load_word(p));
    for (std::uint32_t i = 0; i < split.tail; ++i) crc = _mm_crc32_u8(crc, *p++);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t crc32c_hw_unrolled(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    const Crc32cSplit split = crc32c_split(p, n, crc32c_turn::hw_unrolled);
    for (std::uint32_t i = 0; i < split.head; ++i) crc = crc32c_byte_step(crc, *p++, slicing_tables[0]);
    for (std::uint32_t i = 0; i < split.turns; ++i, p += crc32c_turn::hw_unrolled) {
        std::uint32_t w0 = crc32c_load_word(p);
        std::uint32_t w1 = crc32c_load_word(p + 4);
        std::uint32_t w2 = crc32c_load_word(p + 8);
        std::uint32_t w3 = crc32c_load_word(p + 12);
        // Holding the words in registers keeps the compiler from folding each load into its
        // CRC32, so all four loads are issued ahead of the dependent chain.
        __asm__("" : "+r"(w0), "+r"(w1), "+r"(w2), "+r"(w3));
        crc = _mm_crc32_u32(crc, w0);
        crc = _mm_crc32_u32(crc, w1);
        crc = _mm_crc32_u32(crc, w2);
        crc = _mm_crc32_u32(crc, w3);
    }
    for (std::uint32_t i = 0; i < split.tail; ++i) crc = _mm_crc32_u8(crc, *p++);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace crcpop
