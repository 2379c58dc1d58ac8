// SPDX-License-Identifier: BSD-3-Clause
#include "kernel/targets.h"
#include "peers/peers.h"

namespace crcpop {

namespace {

constexpr KernelEntry peers[] = {
#ifdef CRCPOP_HAVE_ISAL
    // Its needs are none from our side: the library picks its own code path by CPUID.
    {.id = "peer_isal_crc32_iscsi",
     .op = Operation::crc32c,
     .method = "ISA-L's crc32_iscsi, dispatched by the library itself",
     .owner = Owner::peer,
     .kernel = peer_isal_crc32_iscsi},
#endif
#ifdef CRCPOP_HAVE_BOOST
    {.id = "peer_boost_crc32c",
     .op = Operation::crc32c,
     .method = "boost::crc_optimal with the Castagnoli parameters",
     .owner = Owner::peer,
     .kernel = peer_boost_crc32c},
#endif
    {.id = "peer_std_popcount",
     .op = Operation::popcount,
     .method = "std::popcount on native words, then on each byte left, baseline code",
     .blocks = {sizeof(void*)},
     .owner = Owner::peer,
     .kernel = peer_std_popcount},
#ifdef CRCPOP_HAVE_STD_POPCOUNT_POPCNT
    {.id = "peer_std_popcount_popcnt",
     .op = Operation::popcount,
     .needs = targets::peer_std_popcount_popcnt,
     .method = "std::popcount on native words, then on each byte left, with POPCNT",
     .blocks = {sizeof(void*)},
     .owner = Owner::peer,
     .kernel = peer_std_popcount_popcnt},
#endif
    {.id = "peer_memcpy",
     .op = Operation::copy,
     .method = "the C library's memcpy alone, no CRC-32C",
     .owner = Owner::peer,
     .copy_kernel = peer_memcpy,
     .copy_alone = true},
};

}  // namespace

Catalogue peer_catalogue() { return {peers, sizeof peers / sizeof peers[0]}; }

}  // namespace crcpop
