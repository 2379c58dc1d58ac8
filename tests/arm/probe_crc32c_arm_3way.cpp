// SPDX-License-Identifier: BSD-3-Clause
#include <arm_acle.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "crc32c/arm/crc32c_3way_join.h"
#include "crc32c/arm/crc32c_arm.h"
#include "probes_arm.h"

std::uint32_t probe::crc32c_arm_3way_shift(std::uint32_t r, std::uint32_t stretch, unsigned later) {
    using namespace crcpop;
    using crc32c_arm_3way_join::Join;
    const crc32c_arm_3way_join::JoinConstants* k = &Join<crc32c_arm_3way_stretches[0]>::constants;
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((stretch == crc32c_arm_3way_stretches[i] ? void(k = &Join<crc32c_arm_3way_stretches[i]>::constants) : void()),
         ...);
    }
    (std::make_index_sequence<std::size(crc32c_arm_3way_stretches)>());
    const std::uint32_t before = later == 3 ? r : 0, a = later == 2 ? r : 0, b = later == 1 ? r : 0;
    // The third chain's last step, over zero data, reduces the product as in the kernel.
    return __crc32cd(0, crc32c_arm_3way_join::join_product(*k, before, a, b));
}
