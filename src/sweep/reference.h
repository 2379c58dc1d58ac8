// SPDX-License-Identifier: BSD-3-Clause
// The sweep's own scalar references, written from the definitions and sharing no code or
// table with any kernel: CRC-32C one bit at a time (a copy's too), bits counted one at a time,
// and the read rows' XOR of little-endian 32-bit words. Fed byte by byte, one pass gives the value at
// every length on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.h"

namespace crcpop::sweep {

class RunningReference {
public:
    explicit RunningReference(Operation op) : op_(op) {}
    void feed(const std::uint8_t* p, std::size_t n);
    // What a kernel of the operation returns for the bytes fed so far.
    std::uint32_t value() const;
    // The bare CRC-32C register from all ones: what K_update(~0u, p, n) returns.
    std::uint32_t crc_register() const { return crc_; }

private:
    Operation op_;
    std::uint32_t crc_ = 0xFFFFFFFFu;
    std::uint32_t bits_ = 0;
    std::uint32_t words_ = 0;
    std::size_t length_ = 0;
};

// The bare CRC-32C register after k calls over the same n bytes, each call from the register the
// one before returned and the first from `start`, given `once`, what one call from `start` gives.
// A call is an affine map of the register over GF(2), c -> A c + b, with A the register's shift
// over n zero bytes (built here from the bit-at-a-time step) and b = once + A start; k calls are
// that map's k-th power, taken by squaring, so any k costs a few thousand word operations.
std::uint32_t chained_register(std::uint32_t start, std::uint32_t once, std::uint64_t n, std::uint64_t k);

}  // namespace crcpop::sweep
