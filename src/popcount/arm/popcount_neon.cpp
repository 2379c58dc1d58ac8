// SPDX-License-Identifier: BSD-3-Clause
// Population count with Advanced SIMD, which every 64-bit Arm Linux processor has: CNT gives
// each byte's count, four vectors' counts are added per byte (at most 32), and UADALP adds byte
// pairs into 16-bit lanes; once a block the 16-bit lanes are widened, pairwise, into 64-bit
// totals, which no range of 2^32 bytes can fill.
#include <arm_neon.h>

#include <cstring>

#include "popcount/arm/popcount_arm.h"

namespace crcpop {

namespace {

using popcount_neon_layout::block_turns;

// The n < 16 bytes at p counted, read with loads of 8, 4, 2 and 1 bytes, no byte twice.
std::uint32_t count_short(const std::uint8_t* p, std::uint32_t n) {
    std::uint64_t first = 0, rest = 0;
    if (n & 8) {
        std::memcpy(&first, p, 8);
        p += 8;
    }
    if (n & 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        rest = w;
        p += 4;
    }
    if (n & 2) {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        rest |= std::uint64_t{w} << 32;
        p += 2;
    }
    if (n & 1) rest |= std::uint64_t{*p} << 48;
    const uint8x16_t v = vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(first), vcreate_u64(rest)));
    return vaddlvq_u8(vcntq_u8(v));
}

[[gnu::always_inline]] inline std::uint32_t count_by_cnt(const std::uint8_t* p, std::uint32_t n) {
    uint64x2_t total = vdupq_n_u64(0);
    for (std::uint32_t turns = n / 64; turns != 0;) {
        const std::uint32_t now = turns < block_turns ? turns : block_turns;
        turns -= now;
        uint16x8_t pairs = vdupq_n_u16(0);
        for (const std::uint8_t* const end = p + 64 * now; p != end; p += 64) {
            const uint8x16_t c01 = vaddq_u8(vcntq_u8(vld1q_u8(p)), vcntq_u8(vld1q_u8(p + 16)));
            const uint8x16_t c23 = vaddq_u8(vcntq_u8(vld1q_u8(p + 32)), vcntq_u8(vld1q_u8(p + 48)));
            pairs = vpadalq_u8(pairs, vaddq_u8(c01, c23));
        }
        total = vpadalq_u32(total, vpaddlq_u16(pairs));
    }
    uint16x8_t pairs = vdupq_n_u16(0);
    for (std::uint32_t k = (n & 63) / 16; k != 0; --k, p += 16) pairs = vpadalq_u8(pairs, vcntq_u8(vld1q_u8(p)));
    total = vpadalq_u32(total, vpaddlq_u16(pairs));
    return static_cast<std::uint32_t>(vaddvq_u64(total)) + count_short(p, n & 15);
}

}  // namespace

std::uint32_t popcount_neon(const std::uint8_t* p, std::uint32_t n) { return count_by_cnt(p, n); }

std::uint64_t popcount_neon_wide(const std::uint8_t* p, std::uint32_t n) { return count_by_cnt(p, n); }

}  // namespace crcpop
