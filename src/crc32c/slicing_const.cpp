// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/slicing_const.h"

#include "crc32c/gf2.h"
#include "kernel/load.h"

namespace crcpop {

namespace {

// tables.t[k][b]: the register b (in its low byte) after k + 1 zero bytes, x^(8(k+1)) * b mod P.
struct Tables {
    std::uint32_t t[8][256];
};

constexpr Tables make_tables() {
    Tables tables{};
    for (int k = 0; k < 8; ++k) {
        const std::uint32_t shift = gf2::x_pow(8 * (k + 1));
        for (std::uint32_t b = 0; b < 256; ++b) tables.t[k][b] = gf2::multiply(b, shift);
    }
    return tables;
}

alignas(64) constexpr Tables tables = make_tables();

}  // namespace

// Eight bytes per turn: the register is folded into the first word, and each of the eight
// bytes is shifted over the bytes that follow it by its own table, so the lookups are independent.
std::uint32_t crc32c_slicing_by_8_const_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t(&t)[8][256] = tables.t;
    constexpr std::uint32_t turn = crc32c_slicing_by_8_const_turn;
    for (std::uint32_t turns = n / turn; turns != 0; --turns, p += turn) {
        const std::uint32_t w0 = load<std::uint32_t>(p) ^ crc;
        const std::uint32_t w1 = load<std::uint32_t>(p + 4);
        crc = t[7][w0 & 0xFF] ^ t[6][(w0 >> 8) & 0xFF] ^ t[5][(w0 >> 16) & 0xFF] ^ t[4][w0 >> 24] ^ t[3][w1 & 0xFF] ^
              t[2][(w1 >> 8) & 0xFF] ^ t[1][(w1 >> 16) & 0xFF] ^ t[0][w1 >> 24];
    }
    for (std::uint32_t r = n % turn; r != 0; --r) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// The register form inlined, rather than called: a call and its return are a good part of a
// short range's time.
[[gnu::flatten]] std::uint32_t crc32c_slicing_by_8_const(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_slicing_by_8_const_update(~0u, p, n);
}

}  // namespace crcpop
