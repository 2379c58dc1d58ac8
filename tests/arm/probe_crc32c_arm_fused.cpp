// SPDX-License-Identifier: BSD-3-Clause
#include <arm_acle.h>

#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/arm/crc32c_fused_join.h"
#include "probes_arm.h"

std::uint32_t probe::crc32c_arm_fused_shift(std::uint32_t r) {
    using namespace crcpop;
    return __crc32cd(0, crc32c_arm_fused_join::shift_word<crc32c_arm_fused_layout::stretch>(r));
}
