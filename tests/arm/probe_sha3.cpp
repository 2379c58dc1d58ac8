// SPDX-License-Identifier: BSD-3-Clause
#include <arm_neon.h>

#include "probe_instructions.h"

std::uint64_t probe_eor3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return vgetq_lane_u64(veor3q_u64(vdupq_n_u64(a), vdupq_n_u64(b), vdupq_n_u64(c)), 0);
}
