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

#include "kernel/load.h"

namespace crcpop::crc32_chain {
namespace {

[[gnu::always_inline]] inline std::uint32_t step8(std::uint32_t c, const std::uint8_t* p) {
    return __crc32cd(c, load<std::uint64_t>(p));
}

// One chain over n bytes: 8-byte steps, then 4, 2 and 1, so no load passes p + n. Unrolled,
// the loop's own instructions no longer outnumber the steps: left alone, five instructions a
// step would exceed a four-wide decoder's share of a one-step-a-cycle CRC unit.
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
#pragma clang loop unroll_count(4)
    for (; n >= 8; n -= 8, p += 8) c = step8(c, p);
    if (n & 4) {
        c = __crc32cw(c, load<std::uint32_t>(p));
        p += 4;
    }
    if (n & 2) {
        c = __crc32ch(c, load<std::uint16_t>(p));
        p += 2;
    }
    if (n & 1) c = __crc32cb(c, *p);
    return c;
}

// When `wanted`, narrow steps up to the next multiple of 8, smallest first so each lands
// aligned: the chains that follow then load no word across a cache line. The caller wants it
// only for n >= 8.
[[gnu::always_inline]] inline std::uint32_t align(std::uint32_t c, const std::uint8_t*& p, std::uint32_t& n,
                                                   bool wanted) {
    const std::uint32_t h = wanted ? static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(p)) & 7u : 0;
    n -= h;
    if (h & 1) {
        c = __crc32cb(c, *p);
        p += 1;
    }
    if (h & 2) {
        c = __crc32ch(c, load<std::uint16_t>(p));
        p += 2;
    }
    if (h & 4) {
        c = __crc32cw(c, load<std::uint32_t>(p));
        p += 4;
    }
    return c;
}

}  // namespace
}  // namespace crcpop::crc32_chain
