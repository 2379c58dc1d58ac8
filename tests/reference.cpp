#include "reference.h"

#include <random>

#include "crc32c/crc32c.h"
#include "crc32c/report_tables.h"
#include "kernel/sample_bytes.h"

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
    build_crc_table();
    build_slicing_tables();
    crcpop::fill_with_sample_bytes(sample_buffer, sample_buffer_size);
    done = true;
}
