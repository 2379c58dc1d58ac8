// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling with Advanced SIMD: 16-byte loads into four accumulators, so that the loads,
// not the XORs, set the pace.
#include <arm_neon.h>

#include "read/arm/read_arm.h"
#include "read/read_tail.h"

namespace crcpop {

std::uint32_t read_neon(const std::uint8_t* p, std::uint32_t n) {
    uint8x16_t a0 = vdupq_n_u8(0), a1 = a0, a2 = a0, a3 = a0;
    for (const std::uint8_t* const body_end = p + (n & ~63u); p != body_end; p += 64) {
        a0 = veorq_u8(a0, vld1q_u8(p));
        a1 = veorq_u8(a1, vld1q_u8(p + 16));
        a2 = veorq_u8(a2, vld1q_u8(p + 32));
        a3 = veorq_u8(a3, vld1q_u8(p + 48));
    }
    for (const std::uint8_t* const vectors_end = p + (n & 48u); p != vectors_end; p += 16)
        a0 = veorq_u8(a0, vld1q_u8(p));
    // A vector's four lanes hold four consecutive words counted from p: fold them into one.
    const uint64x2_t x = vreinterpretq_u64_u8(veorq_u8(veorq_u8(a0, a1), veorq_u8(a2, a3)));
    const std::uint64_t half = vgetq_lane_u64(x, 0) ^ vgetq_lane_u64(x, 1);
    const auto word = static_cast<std::uint32_t>(half ^ (half >> 32));
    return word ^ read_detail::fold_tail(p, n & 15u);
}

}  // namespace crcpop
