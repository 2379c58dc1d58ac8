// SPDX-License-Identifier: BSD-3-Clause
#include <cstddef>
#include <iterator>
#include <utility>

#include "crc32c/x86/crc32c_fast.h"
#include "crc32c/x86/crc32c_hw_3way_join.h"
#include "probes.h"

std::uint32_t probe::crc32c_hw_3way_shift(std::uint32_t r, std::uint32_t stretch, unsigned later) {
    using namespace crcpop;
    using crc32c_hw_3way_join::join;
    const crc32c_hw_3way_join::JoinConstants* k = &join<crc32c_hw_3way_stretches[0]>;
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((stretch == crc32c_hw_3way_stretches[i] ? void(k = &join<crc32c_hw_3way_stretches[i]>) : void()), ...);
    }
    (std::make_index_sequence<std::size(crc32c_hw_3way_stretches)>());
    const crc32c_chain::Reg before = later == 3 ? r : 0, a = later == 2 ? r : 0, b = later == 1 ? r : 0;
    // The third chain's last step, over zero data, reduces the product as in the kernel.
    return static_cast<std::uint32_t>(crc32c_chain::step8(0, crc32c_hw_3way_join::product(*k, before, a, b)));
}
