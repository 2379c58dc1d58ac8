// SPDX-License-Identifier: BSD-3-Clause
// Population count with SVE for any vector length: whole vectors, four a turn, go through CNT
// on 64-bit elements into 64-bit counters; what is left is loaded under a WHILELT predicate,
// whose inactive bytes read as zero and are never touched. This file alone is compiled with
// -march=armv8-a+sve.
#include <arm_sve.h>

#include "kernel/arm/sve_layout.h"
#include "popcount/arm/popcount_arm.h"

namespace crcpop {

static_assert(sve_layout::vectors_per_turn == 4, "the four accumulators of a turn");

namespace {

[[gnu::always_inline]] inline std::uint32_t count_by_cnt(const std::uint8_t* p, std::uint32_t n) {
    const svbool_t bytes = svptrue_b8(), words = svptrue_b64();
    const std::uint64_t vl = svcntb();
    const auto count = [&](svuint64_t acc, svuint8_t v) {
        return svadd_u64_x(words, acc, svcnt_u64_x(words, svreinterpret_u64_u8(v)));
    };
    svuint64_t a0 = svdup_n_u64(0), a1 = a0, a2 = a0, a3 = a0;
    std::uint64_t i = 0;
    for (; i + 4 * vl <= n; i += 4 * vl) {
        a0 = count(a0, svld1_vnum_u8(bytes, p + i, 0));
        a1 = count(a1, svld1_vnum_u8(bytes, p + i, 1));
        a2 = count(a2, svld1_vnum_u8(bytes, p + i, 2));
        a3 = count(a3, svld1_vnum_u8(bytes, p + i, 3));
    }
    for (; i < n; i += vl) a0 = count(a0, svld1_u8(svwhilelt_b8_u64(i, n), p + i));
    const svuint64_t sum = svadd_u64_x(words, svadd_u64_x(words, a0, a1), svadd_u64_x(words, a2, a3));
    return static_cast<std::uint32_t>(svaddv_u64(words, sum));
}

}  // namespace

std::uint32_t popcount_sve(const std::uint8_t* p, std::uint32_t n) { return count_by_cnt(p, n); }

std::uint64_t popcount_sve_wide(const std::uint8_t* p, std::uint32_t n) { return count_by_cnt(p, n); }

}  // namespace crcpop
