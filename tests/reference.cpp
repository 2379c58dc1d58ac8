// SPDX-License-Identifier: BSD-3-Clause
#include "reference.h"

#include <random>

#include "crc32c/crc32c.h"
#include "crc32c/table_region.h"
#include "report/sample_bytes.h"

std::uint32_t reference_crc32c(const std::uint8_t* p, std::size_t n) {
    return ~reference_crc32c_register(0xFFFFFFFFu, p, n);
}

std::uint32_t reference_crc32c_register(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool feedback = ((crc ^ (p[i] >> bit)) & 1u) != 0;
            crc >>= 1;
            if (feedback) crc ^= 0x82F63B78u;
        }
    }
    return crc;
}

namespace {

constexpr std::uint64_t poly = 0x11EDC6F41u;  // x^32 + ... + 1

std::uint32_t reverse_bits(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

std::uint32_t mulmod(std::uint32_t a, std::uint32_t b) {
    std::uint64_t product = 0;
    for (int i = 0; i < 32; ++i) {
        if ((b >> i) & 1u) product ^= std::uint64_t{a} << i;
    }
    for (int i = 63; i >= 32; --i) {
        if ((product >> i) & 1u) product ^= poly << (i - 32);
    }
    return static_cast<std::uint32_t>(product);
}

}  // namespace

std::uint32_t reference_x_to_8n(std::uint64_t bytes) {
    std::uint32_t result = 1, square = 1u << 8;
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1u) result = mulmod(result, square);
        square = mulmod(square, square);
    }
    return result;
}

// The register is reflected (bit 31 the coefficient of x^0), so it is reversed into the normal
// order for the product and back.
std::uint32_t reference_register_over_zeros(std::uint32_t reg, std::uint64_t bytes) {
    return reverse_bits(mulmod(reverse_bits(reg), reference_x_to_8n(bytes)));
}

std::uint32_t reference_popcount(const std::uint8_t* p, std::size_t n) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int bit = 0; bit < 8; ++bit) count += (p[i] >> bit) & 1u;
    }
    return count;
}

void fill_random(std::uint8_t* dst, std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(gen() >> 24);
}

void prepare_program_state() {
    static bool done = false;
    if (done) return;
    crcpop::build_crc_table();
    crcpop::build_slicing_tables();
    crcpop::fill_with_sample_bytes(crcpop::sample_buffer, crcpop::sample_buffer_size);
    done = true;
}
