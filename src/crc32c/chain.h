// SPDX-License-Identifier: BSD-3-Clause
// One chain of CRC steps over a range, written once for every instruction set: the word loop,
// the narrower steps that end it, and the narrow steps that bring the start to a word boundary.
// The instruction set comes in as Steps, a struct of static functions, each of one instruction:
//   Word                     the widest step's operand (its size a power of two, 4 or 8 bytes)
//   Reg                      the register's type between word steps (uint32_t or Word)
//   word(Reg, Word)          one step over a Word
//   u32, u16, u8(uint32_t, value)   the narrow steps (u32 only where Word is wider)
//   unroll                   1, or 4 to unroll the word loop four times
// Plain C++ over the steps, always inlined into the file compiled for their instructions, with
// internal linkage so no copy built for other extensions is ever the one the linker keeps.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/load.h"

namespace crcpop::chain {
namespace {

// One chain over n bytes: whole words, then narrower steps, so no load passes p + n.
template <typename S>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t c, const std::uint8_t* p, std::uint32_t n) {
    using Word = typename S::Word;
    using Reg = typename S::Reg;
    static_assert(S::unroll == 1 || S::unroll == 4, "GCC takes no template argument in its unroll pragma");
    // A register wider than the result is narrowed once, after the loop; one as wide is c
    // itself (with a copy, Clang 14 sets the unrolled loop up with one instruction more).
    std::conditional_t<sizeof(Reg) == sizeof c, std::uint32_t&, Reg> r = c;
    constexpr std::uint32_t w = sizeof(Word);
    if constexpr (S::unroll == 4) {
#pragma GCC unroll 4
        for (; n >= w; n -= w, p += w) r = S::word(r, load<Word>(p));
    } else {
        for (; n >= w; n -= w, p += w) r = S::word(r, load<Word>(p));
    }
    c = static_cast<std::uint32_t>(r);
    if constexpr (sizeof(Word) > 4) {
        if (n & 4) {
            c = S::u32(c, load<std::uint32_t>(p));
            p += 4;
        }
    }
    if (n & 2) {
        c = S::u16(c, load<std::uint16_t>(p));
        p += 2;
    }
    if (n & 1) c = S::u8(c, *p);
    return c;
}

// When `wanted`, narrow steps up to the next multiple of sizeof(Word), smallest first so each
// lands aligned: the word loads that follow then never straddle a cache line. The caller wants
// it only for n >= sizeof(Word).
template <typename S>
[[gnu::always_inline]] inline std::uint32_t align(std::uint32_t c, const std::uint8_t*& p, std::uint32_t& n,
                                                  bool wanted) {
    using Word = typename S::Word;
    const std::uint32_t h =
        wanted ? static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(p)) & (sizeof(Word) - 1) : 0;
    n -= h;
    if (h & 1) {
        c = S::u8(c, *p);
        p += 1;
    }
    if (h & 2) {
        c = S::u16(c, load<std::uint16_t>(p));
        p += 2;
    }
    if constexpr (sizeof(Word) > 4) {
        if (h & 4) {
            c = S::u32(c, load<std::uint32_t>(p));
            p += 4;
        }
    }
    return c;
}

}  // namespace
}  // namespace crcpop::chain
