// SPDX-License-Identifier: BSD-3-Clause
// std::popcount with POPCNT enabled for it (this file's target), as a user who targets it gets.
#include "peers/peers.h"
#include "peers/std_popcount_loop.h"

namespace crcpop {

std::uint32_t peer_std_popcount_popcnt(const std::uint8_t* p, std::uint32_t n) {
    return peer_detail::std_popcount_loop(p, n);
}

}  // namespace crcpop
