// SPDX-License-Identifier: BSD-3-Clause
// std::popcount for the build's baseline, where it has no POPCNT instruction to use.
#include "peers/peers.h"
#include "peers/std_popcount_loop.h"

namespace crcpop {

std::uint32_t peer_std_popcount(const std::uint8_t* p, std::uint32_t n) { return peer_detail::std_popcount_loop(p, n); }

}  // namespace crcpop
