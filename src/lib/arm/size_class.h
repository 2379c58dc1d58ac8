// SPDX-License-Identifier: BSD-3-Clause
// The dispatch's size class on its hot paths: the index of n's highest set bit, which CLZ gives
// in one cycle on every 64-bit Arm core. Every length is exact; a class above every slot's sends
// a length to the long paths.
#pragma once

#include <bit>
#include <cstddef>

namespace crcpop {

[[gnu::always_inline]] inline std::size_t fast_size_class(std::size_t n) {
    return static_cast<std::size_t>(std::bit_width(n | 1) - 1);
}

}  // namespace crcpop
