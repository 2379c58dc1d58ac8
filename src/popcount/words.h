// SPDX-License-Identifier: BSD-3-Clause
// The alignment step and the masked word loads shared by the word-wise population-count kernels.
#pragma once

#include <cstdint>

#include "kernel/load.h"

namespace crcpop {

// Always inlined, so a kernel compiled for an extension never leaves a copy of them for others.
namespace popcount_detail {

// The number of bytes from p up to the next multiple of `size` (a power of two), except that a
// range too short to reach that boundary takes no head at all.
[[gnu::always_inline]] inline std::uint32_t head_length(const std::uint8_t* p, std::uint32_t n, std::uint32_t size) {
    const std::uint32_t h = (0u - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))) & (size - 1);
    return n < h ? 0 : h;
}

// The address of the `size`-aligned word or block that holds p.
[[gnu::always_inline]] inline const std::uint8_t* align_down(const std::uint8_t* p, std::uint32_t size) {
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) &
                                                 ~static_cast<std::uintptr_t>(size - 1));
}

// The aligned word below p with only its top h bytes kept: the bytes p to p + h - 1.
[[gnu::always_inline]] inline std::uint32_t load_head_word(const std::uint8_t* p, std::uint32_t h) {
    return load<std::uint32_t>(align_down(p, 4)) & ~(0xFFFFFFFFu >> (8 * h));
}

// The word at p with only its low r bytes kept.
[[gnu::always_inline]] inline std::uint32_t load_tail_word(const std::uint8_t* p, std::uint32_t r) {
    return load<std::uint32_t>(p) & ~(0xFFFFFFFFu << (8 * r));
}

}  // namespace popcount_detail

}  // namespace crcpop
