// SPDX-License-Identifier: BSD-3-Clause
#include <arm_neon.h>

#include "probe_instructions.h"

std::uint64_t probe_pmull_low(std::uint64_t a, std::uint64_t b) {
    return vgetq_lane_u64(vreinterpretq_u64_p128(vmull_p64(a, b)), 0);
}
