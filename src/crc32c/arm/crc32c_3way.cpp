// SPDX-License-Identifier: BSD-3-Clause
// Three CRC32CX chains at once (three_way.h), so a core whose CRC unit takes a new step before
// the last one's result is out keeps it busy; the join is PMULL (crc32c_3way_join.h). This file
// alone is compiled with -march=armv8-a+crc+aes.
#include "crc32c/arm/crc32_chain.h"
#include "crc32c/arm/crc32c_3way_join.h"
#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/three_way.h"

namespace crcpop {

namespace {

struct ThreeWay : crc32_chain::Steps {
    static constexpr const auto& stretches = crc32c_arm_3way_stretches;
    template <std::uint32_t stretch>
    [[gnu::always_inline]] static std::uint64_t join(std::uint32_t before, Reg a, Reg b) {
        using crc32c_arm_3way_join::Join;
        return crc32c_arm_3way_join::join_product(Join<stretch>::constants, before, a, b);
    }
};

}  // namespace

std::uint32_t crc32c_arm_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return three_way::run<ThreeWay>(crc, p, n);
}

std::uint32_t crc32c_arm_3way(const std::uint8_t* p, std::uint32_t n) { return ~crc32c_arm_3way_update(~0u, p, n); }

}  // namespace crcpop
