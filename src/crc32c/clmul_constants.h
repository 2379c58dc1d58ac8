// SPDX-License-Identifier: BSD-3-Clause
// The carry-less-multiplication kernels' constants, computed by the compiler from the
// polynomial. Frames, in the reflected order the CRC register uses: a 32-bit constant has bit i
// = x^(31-i) (as gf2.h), a 64-bit lane bit j = x^(63-j), a 128-bit chunk bit m = x^(127-m).
// PCLMULQDQ of a 64-bit lane by a 32-bit constant gives bits 0..94, which read in the 128-bit
// frame are the product times x^33; in the 64-bit frame, with a 32-bit lane, times x.
#pragma once

#include <cstdint>

#include "crc32c/gf2.h"

namespace crcpop::clmul {

// A chunk's register contribution is chunk * x^32 mod P. Moving it `bytes` forward multiplies
// its first lane (x^64..x^127) by x^(8 bytes + 64) and its second (x^0..x^63) by x^(8 bytes);
// the product's own x^33 is taken out of each.
struct FoldPair {
    std::uint64_t first_lane, second_lane;
};
constexpr FoldPair fold_constants(std::uint32_t bytes) {
    return {gf2::x_pow(8ull * bytes + 64 - 33), gf2::x_pow(8ull * bytes - 33)};
}

// The final reduction of a 128-bit chunk F to the register F * x^32 mod P. F's four 32-bit
// pieces go to a 64-bit value Q = L0 * x^64 + L1 * x^96 + H (same register), its top half is
// moved the same way, and Barrett reduction takes the remaining 64 bits to 32. A 32-bit piece
// times a 32-bit constant lands in the 64-bit frame times x, so x^63 and x^95 serve x^64, x^96.
inline constexpr std::uint32_t x63 = gf2::x_pow(63);
inline constexpr std::uint32_t x95 = gf2::x_pow(95);

// P with its x^32 term, in a 33-bit frame (bit i = x^(32-i)).
inline constexpr std::uint64_t p33 = (std::uint64_t{gf2::crc32c_reflected} << 1) | 1u;

// floor(x^64 / P), in the same 33-bit frame: long division in natural order, then reflected.
constexpr std::uint64_t barrett_mu33() {
    std::uint64_t natural_p = std::uint64_t{1} << 32;  // P - x^32 reversed, then x^32 added
    for (unsigned i = 0; i < 32; ++i)
        if (gf2::crc32c_reflected & (1u << i)) natural_p |= std::uint64_t{1} << (31 - i);
    std::uint64_t window = std::uint64_t{1} << 32;  // the dividend's coefficients x^k..x^(k-32)
    std::uint64_t quotient = 0;
    for (int k = 64; k >= 32; --k) {
        const std::uint64_t bit = (window >> 32) & 1u;
        quotient |= bit << (k - 32);
        if (bit) window ^= natural_p;
        window = (window << 1) & ((std::uint64_t{1} << 33) - 1);  // x^64's lower terms are zero
    }
    std::uint64_t reflected = 0;
    for (unsigned i = 0; i <= 32; ++i)
        if (quotient & (std::uint64_t{1} << i)) reflected |= std::uint64_t{1} << (32 - i);
    return reflected;
}
inline constexpr std::uint64_t mu33 = barrett_mu33();

// pshufb masks for byte shifts by a run-time count: 16 bytes from slide + 16 - s move a chunk s
// bytes up (toward the end), from slide + 16 + s s bytes down; 0x80 clears a byte.
alignas(16) inline constexpr std::uint8_t slide[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

}  // namespace crcpop::clmul
