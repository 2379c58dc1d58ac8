// SPDX-License-Identifier: BSD-3-Clause
// ISA-L's CRC-32C. crc32_iscsi(p, n, r) steps the bare register r over the bytes and returns the
// next register, neither inverting on the way in nor on the way out (found by testing it against
// the bit-at-a-time reference: for "123456789" it gives 0x1cf96d7c from 0xffffffff, the
// complement of the check value 0xe3069283), so CRC-32C is ~crc32_iscsi(p, n, ~0).
#include <isa-l/crc.h>

#include "peers/peers.h"

namespace crcpop {

namespace {

// The library picks its code path by CPUID on its first call, which under a hypervisor can cost
// more than a sweep's whole warm-up; taking that call when the program starts keeps it out of
// every measured one.
const unsigned char no_bytes[1] = {0};
[[maybe_unused]] const std::uint32_t dispatched = crc32_iscsi(const_cast<unsigned char*>(no_bytes), 0, 0);

}  // namespace

std::uint32_t peer_isal_crc32_iscsi_pieces(const std::uint8_t* p, std::uint32_t n, std::uint32_t piece) {
    std::uint32_t crc = 0xFFFFFFFFu;
    do {
        const std::uint32_t len = n < piece ? n : piece;
        // The library takes a non-const pointer but only reads the bytes.
        crc = crc32_iscsi(const_cast<unsigned char*>(p), static_cast<int>(len), crc);
        p += len;
        n -= len;
    } while (n != 0);
    return ~crc;
}

std::uint32_t peer_isal_crc32_iscsi(const std::uint8_t* p, std::uint32_t n) {
    // Its length is an int: any range that fits one goes in one call.
    constexpr std::uint32_t largest_piece = 0x40000000u;
    if (n <= largest_piece) return ~crc32_iscsi(const_cast<unsigned char*>(p), static_cast<int>(n), 0xFFFFFFFFu);
    return peer_isal_crc32_iscsi_pieces(p, n, largest_piece);
}

}  // namespace crcpop
