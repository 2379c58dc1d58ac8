// SPDX-License-Identifier: BSD-3-Clause
// The fused kernel's join: a chain's register carried over the stretches after it by one
// carry-less multiply, which the third chain's last CRC32 step then reduces. Included by code
// compiled for the kernel's target alone, and always inlined there.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "crc32c/crc32_shift.h"
#include "crc32c/x86/crc32c_folding.h"

namespace crcpop::fused {

// The register r carried over `Bytes` zero bytes as an 8-byte word: r times the constant, which
// the CRC32 step over the word then reduces (crc32_shift.h says why the constant is as it is).
template <std::uint32_t Bytes>
[[gnu::always_inline]] inline __m128i shift_word(std::uint32_t r) {
    constexpr std::uint32_t k = crc32_shift::for_crc32_reduction(Bytes);
    return _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(r)), _mm_cvtsi32_si128(static_cast<int>(k)), 0x00);
}

}  // namespace crcpop::fused
