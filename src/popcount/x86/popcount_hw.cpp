// SPDX-License-Identifier: BSD-3-Clause
// 32-bit POPCNT per word at any alignment: the report's Hardware row and the library's kernel
// for small ranges where POPCNT is all there is.
#include "popcount/popcount.h"
#include "popcount/x86/popcnt_steps.h"

namespace crcpop {

namespace {

[[gnu::always_inline]] inline std::uint32_t count_words(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t count = 0;
    for (std::uint32_t words = n / popcount_layout::word; words != 0; --words) {
        count += _mm_popcnt_u32(load<std::uint32_t>(p));
        p += popcount_layout::word;
    }
    return count + count_last_bytes(p, n);
}

}  // namespace

std::uint32_t popcount_hw(const std::uint8_t* p, std::uint32_t n) { return count_words(p, n); }

std::uint64_t popcount_hw_wide(const std::uint8_t* p, std::uint32_t n) { return count_words(p, n); }

}  // namespace crcpop
