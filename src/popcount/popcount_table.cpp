// SPDX-License-Identifier: BSD-3-Clause
// One 256-entry table lookup per byte, four bytes loaded a turn: the base integer instruction
// set alone, and a table the compiler works out (bit_counts.h).
#include "popcount/bit_counts.h"
#include "popcount/popcount.h"
#include "popcount/words.h"

namespace crcpop {

using namespace popcount_detail;

namespace {

[[gnu::always_inline]] inline std::uint32_t count_by_table(const std::uint8_t* p, std::uint32_t n) {
    const std::uint8_t* const t = crcpop::byte_popcount_table;
    std::uint32_t count = 0;
    for (std::uint32_t words = n / popcount_layout::word; words != 0; --words) {
        const std::uint32_t w = load<std::uint32_t>(p);
        count += t[w & 0xFF] + t[(w >> 8) & 0xFF] + t[(w >> 16) & 0xFF] + t[w >> 24];
        p += popcount_layout::word;
    }
    if (n & 2) {
        const std::uint32_t w = load<std::uint16_t>(p);
        count += t[w & 0xFF] + t[w >> 8];
        p += 2;
    }
    if (n & 1) count += t[*p];
    return count;
}

}  // namespace

std::uint32_t popcount_table(const std::uint8_t* p, std::uint32_t n) { return count_by_table(p, n); }

std::uint64_t popcount_table_wide(const std::uint8_t* p, std::uint32_t n) { return count_by_table(p, n); }

}  // namespace crcpop
