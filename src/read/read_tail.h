// The last bytes of a read-ceiling range, below one vector: whole words, then the partial word
// one byte at a time, so that nothing past p + n is loaded.
#pragma once

#include <cstdint>
#include <cstring>

namespace crcpop::read_detail {

[[gnu::always_inline]] inline std::uint32_t fold_tail(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t x = 0;
    for (; n >= 4; p += 4, n -= 4) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        x ^= w;
    }
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < n; ++k) last |= std::uint32_t{p[k]} << (8 * k);
    return x ^ last;
}

}  // namespace crcpop::read_detail
