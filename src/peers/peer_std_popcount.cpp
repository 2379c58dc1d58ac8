// The population count a C++20 user writes: the widest native word through std::popcount,
// loaded with memcpy, then the bytes left over one by one. Twice: for the build's baseline,
// where std::popcount has no POPCNT instruction to use, and with POPCNT enabled for the one
// function, as a user who targets it gets.
#include <bit>
#include <cstring>
#include <type_traits>

#include "peers/peers.h"

namespace crcpop {

namespace {

using Word = std::conditional_t<sizeof(void*) == 8, std::uint64_t, std::uint32_t>;

[[gnu::always_inline]] inline std::uint32_t std_popcount_loop(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = 0;
    std::uint32_t i = 0;
    for (; n - i >= sizeof(Word); i += sizeof(Word)) {
        Word w;
        std::memcpy(&w, p + i, sizeof w);
        count += static_cast<std::uint32_t>(std::popcount(w));
    }
    for (; i < n; ++i) count += static_cast<std::uint32_t>(std::popcount(p[i]));
    return count;
}

}  // namespace

std::uint32_t peer_std_popcount(const std::uint8_t* p, std::uint32_t n) { return std_popcount_loop(p, n); }

[[gnu::target("popcnt")]] std::uint32_t peer_std_popcount_popcnt(const std::uint8_t* p, std::uint32_t n) {
    return std_popcount_loop(p, n);
}

}  // namespace crcpop
