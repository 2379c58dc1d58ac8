// SPDX-License-Identifier: BSD-3-Clause
// Steps of one CRC32-instruction chain, inlined into the kernels that include this (each
// compiled for SSE4.2 at least). Loads take any alignment, one load each.
#pragma once

#include <nmmintrin.h>

#include <cstdint>

#include "crc32c/chain.h"
#include "crc32c/x86/crc32c_fast.h"
#include "kernel/load.h"

namespace crcpop::crc32c_chain {

// The widest CRC32 form of this build, and the register type a chain lives in between steps:
// on x86-64 the 64-bit form's result is kept whole (its top half is zero), so no zero-extending
// move sits in the chain between two steps.
#if defined(__x86_64__)
using Word = std::uint64_t;
using Reg = std::uint64_t;
#else
using Word = std::uint32_t;
using Reg = std::uint32_t;
#endif
static_assert(sizeof(Word) == crc32c_chain_word);

[[gnu::always_inline]] inline Reg step(Reg c, Word w) {
#if defined(__x86_64__)
    return _mm_crc32_u64(c, w);
#else
    return _mm_crc32_u32(c, w);
#endif
}

// 8 bytes on either build: one 64-bit step, or two 32-bit steps, lower address first.
[[gnu::always_inline]] inline Reg step8(Reg c, std::uint64_t w) {
#if defined(__x86_64__)
    return _mm_crc32_u64(c, w);
#else
    c = _mm_crc32_u32(c, static_cast<std::uint32_t>(w));
    return _mm_crc32_u32(c, static_cast<std::uint32_t>(w >> 32));
#endif
}

// The chain's instructions, for the skeletons of chain.h and three_way.h.
struct Steps {
    using Word = crc32c_chain::Word;
    using Reg = crc32c_chain::Reg;
    static constexpr unsigned unroll = 1;
    [[gnu::always_inline]] static Reg word(Reg c, Word w) { return step(c, w); }
    [[gnu::always_inline]] static Reg step8(Reg c, std::uint64_t w) { return crc32c_chain::step8(c, w); }
    [[gnu::always_inline]] static std::uint32_t u32(std::uint32_t c, std::uint32_t w) { return _mm_crc32_u32(c, w); }
    [[gnu::always_inline]] static std::uint32_t u16(std::uint32_t c, std::uint16_t w) { return _mm_crc32_u16(c, w); }
    [[gnu::always_inline]] static std::uint32_t u8(std::uint32_t c, std::uint8_t w) { return _mm_crc32_u8(c, w); }
};

// One chain over n bytes: whole words, then narrower steps, so no load passes p + n.
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
    return chain::run<Steps>(c, p, n);
}

// The same for n below 32, without a loop: a step for each bit of n, the widest first, which
// takes the bytes in their order. Code compiled with its loops aligned pads every loop with
// no-ops that a short call runs through; this has none.
[[gnu::always_inline]] inline std::uint32_t run_short(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
    Reg r = c;
    if (n & 16) {
        r = step8(r, load<std::uint64_t>(p));
        r = step8(r, load<std::uint64_t>(p + 8));
        p += 16;
    }
    if (n & 8) {
        r = step8(r, load<std::uint64_t>(p));
        p += 8;
    }
    c = static_cast<std::uint32_t>(r);
    if (n & 4) {
        c = _mm_crc32_u32(c, load<std::uint32_t>(p));
        p += 4;
    }
    if (n & 2) {
        c = _mm_crc32_u16(c, load<std::uint16_t>(p));
        p += 2;
    }
    if (n & 1) c = _mm_crc32_u8(c, *p);
    return c;
}

// The same for n below 64: four more steps for its bit 32.
[[gnu::always_inline]] inline std::uint32_t run_below64(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
    Reg r = c;
    if (n & 32) {
#pragma GCC unroll 4
        for (unsigned i = 0; i < 4; ++i) r = step8(r, load<std::uint64_t>(p + 8 * i));
        p += 32;
    }
    return run_short(static_cast<std::uint32_t>(r), p, n & 31);
}

}  // namespace crcpop::crc32c_chain
