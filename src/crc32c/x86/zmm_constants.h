// SPDX-License-Identifier: BSD-3-Clause
// The 512-bit folding kernels' constants, computed by the compiler from the polynomial with the
// GF(2) arithmetic of crc32c/gf2.h, in the frames crc32c/clmul_constants.h describes. Beyond the
// 128-bit kernels' positive powers of x, these kernels need negative ones: a lane moved by less
// than the product's own x^33, and a register moved back over zero bytes that precede a range.
#pragma once

#include <array>
#include <cstdint>

#include "crc32c/clmul_constants.h"
#include "crc32c/crc32_shift.h"
#include "crc32c/gf2.h"

namespace crcpop::zmm {

using clmul::FoldPair;

// a / x mod P. P has the term x^0, so x is invertible: in reflected order x^0 is bit 31, and
// when a has it, adding P clears it (and brings in x^32, which becomes x^31, bit 0, after the
// shift).
constexpr std::uint32_t times_x_inverse(std::uint32_t a) {
    return (a & gf2::one) ? ((a ^ gf2::crc32c_reflected) << 1) | 1u : a << 1;
}

// x^(-k) mod P, by squaring x^(-1).
constexpr std::uint32_t x_pow_inverse(std::uint64_t k) {
    std::uint32_t result = gf2::one;
    std::uint32_t square = times_x_inverse(gf2::one);
    for (; k != 0; k >>= 1) {
        if (k & 1u) result = gf2::multiply(result, square);
        square = gf2::multiply(square, square);
    }
    return result;
}

// x^e mod P for any integer e.
constexpr std::uint32_t x_pow_signed(std::int64_t e) {
    return e >= 0 ? gf2::x_pow(static_cast<std::uint64_t>(e)) : x_pow_inverse(static_cast<std::uint64_t>(-e));
}

// The pair that moves a 16-byte lane `bytes` forward, for any distance from 0 up: the negative
// power a short distance leaves is exact, the product's x^33 making up for it.
constexpr FoldPair lane_pair(std::uint32_t bytes) {
    return {x_pow_signed(8ll * bytes + 64 - crc32_shift::crc32_step_extra_bits),
            x_pow_signed(8ll * bytes - crc32_shift::crc32_step_extra_bits)};
}

// A 512-bit key: its eight 64-bit elements in lane order, element 2j lane j's first-lane
// constant and 2j + 1 its second-lane one.
struct Key512 {
    std::uint64_t q[8];
};

// Lane j (16 bytes) moved `bytes + 16 (3 - j)` forward: the four lanes of a 64-byte vector all
// end up where its last lane ends plus `bytes`.
constexpr Key512 lanes_to_end(std::uint32_t bytes) {
    Key512 k{};
    for (unsigned j = 0; j < 4; ++j) {
        const FoldPair f = lane_pair(bytes + 16 * (3 - j));
        k.q[2 * j] = f.first_lane;
        k.q[2 * j + 1] = f.second_lane;
    }
    return k;
}

// Every lane moved by the same distance: a loop's key.
constexpr Key512 uniform(std::uint32_t bytes) {
    const FoldPair f = lane_pair(bytes);
    return {{f.first_lane, f.second_lane, f.first_lane, f.second_lane, f.first_lane, f.second_lane, f.first_lane,
             f.second_lane}};
}

// A register r times K by a carry-less multiply, reduced by a CRC32 step from zero over the
// 64-bit product, is r * K * x^33 (crc32_shift.h): K = x^(e - 33) makes it r * x^e, for any e.
constexpr std::uint32_t times_by_crc32_step(std::int64_t e) {
    return x_pow_signed(e - crc32_shift::crc32_step_extra_bits);
}

// For a range's first `head` bytes read as the end of a window of `Window` bytes, behind
// `Window - head` zero bytes: the register to add to the window's first four bytes for the
// register c the range starts from is c * x^(-8 (Window - head)), what those zero bytes carry
// to c. Entry h is its constant for times_by_crc32_step.
template <std::uint32_t Window>
constexpr std::array<std::uint32_t, Window + 1> head_injection() {
    std::array<std::uint32_t, Window + 1> t{};
    for (std::uint32_t h = 0; h <= Window; ++h) t[h] = times_by_crc32_step(-8ll * (Window - h));
    return t;
}

}  // namespace crcpop::zmm
