// SPDX-License-Identifier: BSD-3-Clause
// Arithmetic on polynomials over GF(2) modulo the CRC-32C polynomial P, in the reflected bit
// order the CRC register uses: bit 31 holds the coefficient of x^0 and bit 0 that of x^31.
// Everything is constexpr, so the kernels' folding and shifting constants are computed by the
// compiler from P and need no initialisation at run time.
#pragma once

#include <cstdint>

namespace crcpop::gf2 {

inline constexpr std::uint32_t crc32c_reflected = 0x82F63B78u;  // P - x^32, reflected
inline constexpr std::uint32_t one = 0x80000000u;               // the polynomial 1

// a times x, reduced: in reflected order a shift right, with x^32 folded back as P - x^32.
constexpr std::uint32_t times_x(std::uint32_t a) { return (a >> 1) ^ ((0u - (a & 1u)) & crc32c_reflected); }

// a * b mod P.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = one; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = times_x(b);
    }
    return product;
}

// x^k mod P, by squaring: k may be as large as a range's bit count.
constexpr std::uint32_t x_pow(std::uint64_t k) {
    std::uint32_t result = one;
    std::uint32_t square = times_x(one);  // x^(2^i)
    for (; k != 0; k >>= 1) {
        if (k & 1u) result = multiply(result, square);
        square = multiply(square, square);
    }
    return result;
}

// The register r after `bytes` zero bytes, with no initial value or inversion involved.
constexpr std::uint32_t shift_zero_bytes(std::uint32_t r, std::uint64_t bytes) { return multiply(r, x_pow(8 * bytes)); }

}  // namespace crcpop::gf2
