// The sweep's own scalar references, written from the definitions and sharing no code or
// table with any kernel: CRC-32C one bit at a time, bits counted one at a time, and the read
// rows' XOR of little-endian 32-bit words. Fed byte by byte, one pass gives the value at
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

}  // namespace crcpop::sweep
