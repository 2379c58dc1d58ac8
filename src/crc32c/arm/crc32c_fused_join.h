// SPDX-License-Identifier: BSD-3-Clause
// The fused kernel's join: a chain's register carried over the stretch after it by one PMULL
// with a constant, which a CRC32CX step over the product then reduces (crc32_shift.h says why
// the constant is as it is). Included by code compiled for the kernel's target alone, with
// internal linkage.
#pragma once

#if !defined(__ARM_FEATURE_AES) || !defined(__ARM_FEATURE_CRC32)
#error "the fused kernel's code is compiled with -march=armv8-a+crc+aes"
#endif

#include <arm_neon.h>

#include <cstdint>

#include "crc32c/crc32_shift.h"

namespace crcpop::crc32c_arm_fused_join {
namespace {

// The register r carried over `Bytes` zero bytes as an 8-byte word: r times the constant, which
// a CRC32CX step over the word then multiplies by x^33 more.
template <std::uint32_t Bytes>
[[gnu::always_inline]] inline std::uint64_t shift_word(std::uint32_t r) {
    constexpr std::uint32_t k = crc32_shift::ForCrc32Reduction<Bytes>::value;
    return vgetq_lane_u64(vreinterpretq_u64_p128(vmull_p64(r, k)), 0);
}

}  // namespace
}  // namespace crcpop::crc32c_arm_fused_join
