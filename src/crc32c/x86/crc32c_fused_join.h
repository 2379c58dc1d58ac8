// SPDX-License-Identifier: BSD-3-Clause
// The fused kernel's chains and their join: a chain's CRC32 step, and a chain's register carried
// over the stretches after it by one carry-less multiply, which the third chain's last CRC32 step
// then reduces. Included by code compiled for the kernel's target alone, and always inlined there.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "crc32c/crc32_shift.h"
#include "crc32c/x86/crc32c_folding.h"

namespace crcpop::fused {

// A chain's register is held in a Word: the 64-bit instruction's result is already zero-extended,
// and narrowing it to 32 bits would put a move into every step of the chain.
#if defined(__x86_64__)
using Word = std::uint64_t;
[[gnu::always_inline]] inline Word step(Word c, Word w) { return _mm_crc32_u64(c, w); }
#else
using Word = std::uint32_t;
[[gnu::always_inline]] inline Word step(Word c, Word w) { return _mm_crc32_u32(c, w); }
#endif

static_assert(sizeof(Word) == sizeof(void*), "the layout's stretch counts words of this size");

// The register r carried over `Bytes` zero bytes as an 8-byte word: r times the constant, which
// the CRC32 step over the word then reduces (crc32_shift.h says why the constant is as it is).
template <std::uint32_t Bytes>
[[gnu::always_inline]] inline __m128i shift_word(std::uint32_t r) {
    constexpr std::uint32_t k = crc32_shift::for_crc32_reduction(Bytes);
    return _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(r)), _mm_cvtsi32_si128(static_cast<int>(k)), 0x00);
}

}  // namespace crcpop::fused
