// SPDX-License-Identifier: BSD-3-Clause
// The population count a C++20 user writes: the widest native word through std::popcount,
// loaded with memcpy, then the bytes left over one by one. Always inlined into each of the two
// wrappers, each compiled for its own target.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace crcpop::peer_detail {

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

}  // namespace crcpop::peer_detail
