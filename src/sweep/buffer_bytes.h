// SPDX-License-Identifier: BSD-3-Clause
// The bytes crcpop-sweep times kernels on: the outputs of splitmix64 (a 64-bit counter stepped by
// the golden-ratio constant, then mixed by a bijection), little-endian, one after another from
// the buffer's first byte. Every output of its 2^64 period is a different word, so no 8-byte word
// of the buffer repeats at any size it takes, no page equals another, and a kernel that reads the
// wrong stretch of the buffer gives another result. The report keeps its own 1 MiB sample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crcpop::sweep {

inline constexpr std::uint64_t buffer_seed = 0x5eedc4c3b0b1e5c1u;

// The state after `word` steps is seed + word * gamma, so any word can be made on its own.
inline constexpr std::uint64_t splitmix64_word(std::uint64_t seed, std::uint64_t word) {
    std::uint64_t z = seed + (word + 1) * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

inline void fill_buffer_bytes(std::uint8_t* dst, std::size_t n, std::uint64_t seed = buffer_seed) {
    std::size_t i = 0;
    for (std::uint64_t word = 0; i < n; ++word) {
        const std::uint64_t v = splitmix64_word(seed, word);
        for (int b = 0; b < 8 && i < n; ++b, ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

}  // namespace crcpop::sweep
