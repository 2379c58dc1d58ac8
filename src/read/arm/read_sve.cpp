// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling with SVE for any vector length: whole vectors XORed bytewise into four
// accumulators, the rest under a WHILELT predicate (inactive bytes read as zero: the padding of
// the last word). A vector length is a multiple of 16 bytes, so every vector starts on a word
// counted from p and one EORV over 32-bit elements folds the words. This file alone is
// compiled with -march=armv8-a+sve.
#include <arm_sve.h>

#include "kernel/arm/sve_layout.h"
#include "read/arm/read_arm.h"

namespace crcpop {

static_assert(sve_layout::vectors_per_turn == 4, "the four accumulators of a turn");

std::uint32_t read_sve(const std::uint8_t* p, std::uint32_t n) {
    const svbool_t bytes = svptrue_b8();
    const std::uint64_t vl = svcntb();
    svuint8_t a0 = svdup_n_u8(0), a1 = a0, a2 = a0, a3 = a0;
    std::uint64_t i = 0;
    for (; i + 4 * vl <= n; i += 4 * vl) {
        a0 = sveor_u8_x(bytes, a0, svld1_vnum_u8(bytes, p + i, 0));
        a1 = sveor_u8_x(bytes, a1, svld1_vnum_u8(bytes, p + i, 1));
        a2 = sveor_u8_x(bytes, a2, svld1_vnum_u8(bytes, p + i, 2));
        a3 = sveor_u8_x(bytes, a3, svld1_vnum_u8(bytes, p + i, 3));
    }
    for (; i < n; i += vl) a0 = sveor_u8_x(bytes, a0, svld1_u8(svwhilelt_b8_u64(i, n), p + i));
    const svuint8_t x = sveor_u8_x(bytes, sveor_u8_x(bytes, a0, a1), sveor_u8_x(bytes, a2, a3));
    return sveorv_u32(svptrue_b32(), svreinterpret_u32_u8(x));
}

}  // namespace crcpop
