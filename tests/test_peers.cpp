// SPDX-License-Identifier: BSD-3-Clause
// The peers beyond what the catalogue-driven suites check: that each one this build found is in
// the catalogue for them to test, and the path of ISA-L's wrapper they cannot reach. ISA-L takes
// an int length, so the wrapper walks a range past it in pieces, carrying the bare register from
// one to the next; small pieces take that path at lengths a test can afford.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "peers/peers.h"
#include "reference.h"
#include "registry/registry.h"

namespace {

// The catalogue-driven suites test what the catalogue holds: a peer configuring found but the
// table left out would go untested without a word.
TEST(Peers, EveryPeerThisBuildHasIsACatalogueEntry) {
    std::vector<const char*> expected = {"peer_std_popcount", "peer_memcpy", "peer_memcpy_crcpop_crc32c"};
#ifdef CRCPOP_HAVE_STD_POPCOUNT_POPCNT
    expected.push_back("peer_std_popcount_popcnt");
#endif
#ifdef CRCPOP_HAVE_ISAL
    expected.push_back("peer_isal_crc32_iscsi");
#endif
#ifdef CRCPOP_HAVE_BOOST
    expected.push_back("peer_boost_crc32c");
#endif
    for (const char* id : expected) {
        const crcpop::KernelEntry* const e = crcpop::find_measured(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->owner, crcpop::Owner::peer) << id;
        EXPECT_FALSE(e->servable) << id;
    }
    std::size_t peers = 0;
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) peers += e.owner == crcpop::Owner::peer;
    EXPECT_EQ(peers, expected.size());
}

#ifdef CRCPOP_HAVE_ISAL
TEST(IsalPeer, CarriesTheRegisterAcrossPieces) {
    alignas(16) static std::uint8_t data[8 + 600];
    fill_random(data, sizeof data, 21);
    for (const std::uint32_t piece : {1u, 3u, 64u, 255u}) {
        for (std::uint32_t offset = 0; offset < 8; ++offset) {
            for (std::uint32_t n = 0; n <= 600; ++n) {
                ASSERT_EQ(crcpop::peer_isal_crc32_iscsi_pieces(data + offset, n, piece),
                          reference_crc32c(data + offset, n))
                    << "piece " << piece << ", offset " << offset << ", length " << n;
            }
        }
    }
}
#endif

}  // namespace
