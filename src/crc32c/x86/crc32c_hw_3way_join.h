// SPDX-License-Identifier: BSD-3-Clause
// The three-way kernel's join: the register from before a block and the first two chains'
// registers moved over the bytes after them by carry-less multiplies, the products then folded
// into the third chain's last 8 data bytes, whose CRC32 step reduces them. Included by code
// compiled for the kernel's target alone, and always inlined there.
#pragma once

#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstdint>

#include "crc32c/crc32_shift.h"
#include "crc32c/x86/crc32c_chain.h"

namespace crcpop::crc32c_hw_3way_join {

using crc32c_chain::Reg;

// A block's join constants, as the multiplies load them: the first two chains' in one vector.
struct alignas(16) JoinConstants {
    std::uint64_t a, b;    // over 2 stretches, over 1
    std::uint64_t before;  // over the whole block
    std::uint64_t unused;
};

// constexpr, for the reason crc32_shift::for_crc32_reduction is; `join` below is worked out when
// compiled all the same.
constexpr JoinConstants join_constants(std::uint32_t stretch) {
    return {crc32_shift::for_crc32_reduction(2 * stretch), crc32_shift::for_crc32_reduction(stretch),
            crc32_shift::for_crc32_reduction(3 * stretch), 0};
}

template <std::uint32_t stretch>
constexpr JoinConstants join = join_constants(stretch);  // const, so each object has its own

[[gnu::always_inline]] inline std::uint64_t low64(__m128i v) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
    // SSE2 shifts and moves: the kernel's gate (SSE4.2, PCLMULQDQ) is all it may assume.
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(v, 32)))) << 32;
#endif
}

// The 64 bits the join folds into the third chain's last 8 data bytes.
[[gnu::always_inline]] inline std::uint64_t product(const JoinConstants& k, Reg before, Reg a, Reg b) {
    const __m128i k_ab = _mm_load_si128(reinterpret_cast<const __m128i*>(&k.a));
    const __m128i k_before = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&k.before));
    const __m128i pa = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)), k_ab, 0x00);
    const __m128i pb = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(b)), k_ab, 0x10);
    const __m128i pc = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(before)), k_before, 0x00);
    return low64(_mm_xor_si128(_mm_xor_si128(pa, pb), pc));
}

}  // namespace crcpop::crc32c_hw_3way_join
