// SPDX-License-Identifier: BSD-3-Clause
// Constants that move a CRC-32C register over a run of zero bytes with one carry-less multiply.
// The power of x a constant holds depends on how the product is brought back to 32 bits, so
// each reduction has its own function here; all run at compile time, from the polynomial.
#pragma once

#include <cstdint>

#include "crc32c/gf2.h"

namespace crcpop::crc32_shift {

// PCLMULQDQ of two reflected 32-bit values (bit 31 = x^0) gives a 64-bit product whose bit k
// is the coefficient of x^(62 - k): read as a reflected 64-bit word (bit 63 = x^0) it is the
// product times x. A 64-bit CRC32 step from a zero register over that word multiplies it by
// x^32 more, so it yields r * K * x^33 mod P. For r * x^(8 * bytes) the constant is therefore
// x^(8 * bytes - 33). Two 32-bit CRC32 steps over the word's halves, low half first, are the
// same step. Folding the word into the last 8 data bytes of a chain is that step too.
inline constexpr unsigned crc32_step_extra_bits = 33;

// Never defined: reached only for a shift the reduction cannot make, it stops the build.
std::uint32_t shift_shorter_than_the_reductions_own(std::uint64_t bytes);

// For constant expressions (each kernel's constants are constexpr variables): a shift shorter
// than the reduction's own x^33 would need a negative power, and stops the build instead. Not
// consteval: Clang 14 refuses a consteval call whose argument is a template parameter before
// the template is instantiated.
constexpr std::uint32_t for_crc32_reduction(std::uint64_t bytes) {
    if (8 * bytes < crc32_step_extra_bits) return shift_shorter_than_the_reductions_own(bytes);
    return gf2::x_pow(8 * bytes - crc32_step_extra_bits);
}

// The same constant for a distance that is a template parameter, with the same guard: clang 14
// refuses an immediate call whose argument is one (it evaluates the call before the parameter
// is known).
template <std::uint64_t Bytes>
struct ForCrc32Reduction {
    static_assert(8 * Bytes >= crc32_step_extra_bits, "a shift shorter than the reduction's own x^33");
    static constexpr std::uint32_t value = gf2::x_pow(8 * Bytes - crc32_step_extra_bits);
};

}  // namespace crcpop::crc32_shift
