#include "sweep/reference.h"

namespace crcpop::sweep {

void RunningReference::feed(const std::uint8_t* p, std::size_t n) {
    switch (op_) {
        case Operation::crc32c: {
            std::uint32_t crc = crc_;
            for (std::size_t i = 0; i < n; ++i) {
                crc ^= p[i];
                for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
            }
            crc_ = crc;
            break;
        }
        case Operation::popcount: {
            std::uint32_t count = bits_;
            for (std::size_t i = 0; i < n; ++i) {
                for (int bit = 0; bit < 8; ++bit) count += (p[i] >> bit) & 1u;
            }
            bits_ = count;
            break;
        }
        case Operation::read: {
            // Byte i of the range is byte i % 4 of its little-endian word.
            std::uint32_t x = words_;
            for (std::size_t i = 0; i < n; ++i) x ^= std::uint32_t{p[i]} << (8 * ((length_ + i) % 4));
            words_ = x;
            break;
        }
    }
    length_ += n;
}

std::uint32_t RunningReference::value() const {
    switch (op_) {
        case Operation::crc32c: return ~crc_;
        case Operation::popcount: return bits_;
        case Operation::read: return words_;
    }
    return 0;
}

}  // namespace crcpop::sweep
