// What the catalogue-driven suites cannot reach in a peer's wrapper: ISA-L takes an int length,
// so the wrapper walks a range past it in pieces, carrying the bare register from one to the
// next. Small pieces take that path at lengths a test can afford.
#include <gtest/gtest.h>

#include <cstdint>

#include "peers/peers.h"
#include "reference.h"

namespace {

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
