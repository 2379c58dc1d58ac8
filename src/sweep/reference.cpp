// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/reference.h"

namespace crcpop::sweep {

void RunningReference::feed(const std::uint8_t* p, std::size_t n) {
    switch (op_) {
        case Operation::crc32c:
        case Operation::copy: {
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

namespace {

// A linear map of the 32-bit register, by the images of its 32 basis vectors.
struct Linear {
    std::uint32_t column[32];
};

std::uint32_t apply(const Linear& m, std::uint32_t v) {
    std::uint32_t out = 0;
    for (int j = 0; j < 32; ++j) out ^= m.column[j] & (0u - ((v >> j) & 1u));
    return out;
}

Linear compose(const Linear& outer, const Linear& inner) {
    Linear m;
    for (int j = 0; j < 32; ++j) m.column[j] = apply(outer, inner.column[j]);
    return m;
}

Linear identity() {
    Linear m;
    for (int j = 0; j < 32; ++j) m.column[j] = 1u << j;
    return m;
}

// The register over one zero byte: eight steps of the bit-at-a-time loop with no data.
Linear zero_byte() {
    Linear m;
    for (int j = 0; j < 32; ++j) {
        std::uint32_t crc = 1u << j;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
        m.column[j] = crc;
    }
    return m;
}

struct Affine {
    Linear a;
    std::uint32_t b;
};

Affine then(const Affine& first, const Affine& second) {  // second after first
    return {compose(second.a, first.a), apply(second.a, first.b) ^ second.b};
}

}  // namespace

std::uint32_t chained_register(std::uint32_t start, std::uint32_t once, std::uint64_t n, std::uint64_t k) {
    Linear shift = identity(), square = zero_byte();
    for (std::uint64_t e = n; e != 0; e >>= 1) {
        if (e & 1) shift = compose(square, shift);
        square = compose(square, square);
    }
    Affine power{identity(), 0}, base{shift, once ^ apply(shift, start)};
    for (std::uint64_t e = k; e != 0; e >>= 1) {
        if (e & 1) power = then(power, base);
        base = then(base, base);
    }
    return apply(power.a, start) ^ power.b;
}

std::uint32_t RunningReference::value() const {
    switch (op_) {
        case Operation::crc32c:
        case Operation::copy: return ~crc_;
        case Operation::popcount: return bits_;
        case Operation::read: return words_;
    }
    return 0;
}

}  // namespace crcpop::sweep
