// SPDX-License-Identifier: BSD-3-Clause
// The last bytes of a read-ceiling range, below one vector: whole words, then the partial word
// one byte at a time, so that nothing past p + n is loaded.
#pragma once

#include <cstdint>

#include "kernel/load.h"

namespace crcpop::read_detail {

// The words the result is the XOR of.
inline constexpr std::uint32_t word = 4;

[[gnu::always_inline]] inline std::uint32_t fold_tail(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t x = 0;
    for (; n >= word; p += word, n -= word) x ^= load<std::uint32_t>(p);
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < n; ++k) last |= std::uint32_t{p[k]} << (8 * k);
    return x ^ last;
}

}  // namespace crcpop::read_detail
