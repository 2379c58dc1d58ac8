// SPDX-License-Identifier: BSD-3-Clause
// Boost.CRC with the Castagnoli polynomial, reflected in and out, initial value and final
// inversion of all ones: CRC-32C as a C++ user of Boost writes it.
#include <boost/crc.hpp>

#include "peers/peers.h"

namespace crcpop {

std::uint32_t peer_boost_crc32c(const std::uint8_t* p, std::uint32_t n) {
    boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
    crc.process_bytes(p, n);
    return crc.checksum();
}

}  // namespace crcpop
