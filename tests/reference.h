// SPDX-License-Identifier: BSD-3-Clause
// Independent references the kernels are checked against: the slow, obvious forms.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C one bit at a time, straight from the polynomial.
std::uint32_t reference_crc32c(const std::uint8_t* p, std::size_t n);

// The bare CRC-32C register after the n bytes at p, from crc, one bit at a time: no initial
// value and no final inversion.
std::uint32_t reference_crc32c_register(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

// x^(8 * bytes) mod P, by squaring, in the normal bit order (bit i the coefficient of x^i), apart
// from the library's reflected arithmetic: `bytes` may be any 64-bit count.
std::uint32_t reference_x_to_8n(std::uint64_t bytes);

// The bare register after `bytes` zero bytes, by that power: the bitwise register over zeros,
// for runs too long to walk.
std::uint32_t reference_register_over_zeros(std::uint32_t reg, std::uint64_t bytes);

// Set bits counted one bit at a time.
std::uint32_t reference_popcount(const std::uint8_t* p, std::size_t n);

// Fills dst with bytes from a fixed-seed generator of the test's own.
void fill_random(std::uint8_t* dst, std::size_t n, std::uint32_t seed);

// Builds the report's tables and fills its sample buffer once, as the report does at start-up
// (test_sample.cpp holds the report's own fill to the same bytes).
void prepare_program_state();
