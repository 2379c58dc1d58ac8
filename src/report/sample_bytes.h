// SPDX-License-Identifier: BSD-3-Clause
// The bytes the report times its kernels on: a fixed seed and x = x * 214013 + 2531011, each byte
// x >> 16, from dst's first. Its period is 2^24 bytes, which the report's 1 MiB never reaches;
// crcpop-sweep's larger buffer takes its own generator (src/sweep/buffer_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace crcpop {

inline void fill_with_sample_bytes(std::uint8_t* dst, std::size_t n) {
    std::uint32_t x = 0x78251344u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 214013u + 2531011u;
        dst[i] = static_cast<std::uint8_t>(x >> 16);
    }
}

}  // namespace crcpop
