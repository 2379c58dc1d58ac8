// SPDX-License-Identifier: BSD-3-Clause
// Steps of one CRC32CX chain, inlined into the kernel files compiled for CRC32. The functions
// have internal linkage: each file keeps its own copy, so a copy built for more extensions in
// another file can never be the one the linker keeps. Loads take any alignment, one load each.
#pragma once

#if !defined(__ARM_FEATURE_CRC32)
#error "a CRC32 kernel file is compiled with -march=armv8-a+crc"
#endif

#include <arm_acle.h>

#include <cstdint>

#include "crc32c/chain.h"
#include "kernel/load.h"

namespace crcpop::crc32_chain {
namespace {

// The chain's instructions, for the skeletons of chain.h and three_way.h. The word loop is
// unrolled, so its own instructions no longer outnumber the steps: left alone, five
// instructions a step would exceed a four-wide decoder's share of a one-step-a-cycle CRC unit.
struct Steps {
    using Word = std::uint64_t;
    using Reg = std::uint32_t;
    static constexpr unsigned unroll = 4;
    [[gnu::always_inline]] static Reg word(Reg c, Word w) { return __crc32cd(c, w); }
    [[gnu::always_inline]] static Reg step8(Reg c, std::uint64_t w) { return __crc32cd(c, w); }
    [[gnu::always_inline]] static std::uint32_t u32(std::uint32_t c, std::uint32_t w) { return __crc32cw(c, w); }
    [[gnu::always_inline]] static std::uint32_t u16(std::uint32_t c, std::uint16_t w) { return __crc32ch(c, w); }
    [[gnu::always_inline]] static std::uint32_t u8(std::uint32_t c, std::uint8_t w) { return __crc32cb(c, w); }
};

// One chain over n bytes: 8-byte steps, then 4, 2 and 1, so no load passes p + n.
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
    return chain::run<Steps>(c, p, n);
}

}  // namespace
}  // namespace crcpop::crc32_chain
