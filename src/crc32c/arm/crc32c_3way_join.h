// SPDX-License-Identifier: BSD-3-Clause
// The three-way kernel's join: the register from before a block and the first two chains'
// registers moved over the bytes after them by PMULL with constants, the products then added to
// the third chain's last 8 data bytes, whose CRC32CX step reduces them (crc32_shift.h says why
// the constants are as they are: PMULL's product is bit for bit PCLMULQDQ's). Included by code
// compiled for the kernel's target alone, with internal linkage.
#pragma once

#if !defined(__ARM_FEATURE_AES) || !defined(__ARM_FEATURE_CRC32)
#error "the three-way kernel's code is compiled with -march=armv8-a+crc+aes"
#endif

#include <arm_neon.h>

#include <cstdint>

#include "crc32c/crc32_shift.h"

namespace crcpop::crc32c_arm_3way_join {
namespace {

struct JoinConstants {
    std::uint64_t a, b;    // over 2 stretches, over 1
    std::uint64_t before;  // over the whole block
};

template <std::uint32_t stretch>
struct Join {
    static constexpr JoinConstants constants = {crc32_shift::ForCrc32Reduction<2 * stretch>::value,
                                                crc32_shift::ForCrc32Reduction<stretch>::value,
                                                crc32_shift::ForCrc32Reduction<3 * stretch>::value};
};

[[gnu::always_inline]] inline std::uint64_t product(std::uint64_t r, std::uint64_t k) {
    return vgetq_lane_u64(vreinterpretq_u64_p128(vmull_p64(r, k)), 0);
}

// The 64 bits the join adds to the third chain's last 8 data bytes.
[[gnu::always_inline]] inline std::uint64_t join_product(const JoinConstants& k, std::uint32_t before, std::uint32_t a,
                                                         std::uint32_t b) {
    return product(a, k.a) ^ product(b, k.b) ^ product(before, k.before);
}

}  // namespace
}  // namespace crcpop::crc32c_arm_3way_join
