// SPDX-License-Identifier: BSD-3-Clause
// What the x86 table's rows (kernels.def) name beside the kernels' own headers: the layouts their
// block lengths are made of (catalogue/our_kernels.h says what the table is for).
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "catalogue/catalogue.h"
#include "copy/x86/copy_fast.h"
#include "crc32c/crc32c.h"
#include "crc32c/x86/crc32c_fast.h"
#include "crc32c/x86/crc32c_folding.h"
#include "popcount/popcount.h"
#include "popcount/x86/popcount_fast.h"
#include "read/read_tail.h"
#include "read/x86/read.h"

namespace crcpop {

namespace our_kernels_detail {

// The three-way kernel's block lengths: the one chain's word, then each block (three
// stretches), shortest first.
template <std::size_t... i>
consteval auto hw_3way_blocks(std::index_sequence<i...>) {
    constexpr std::size_t tiers = sizeof...(i);
    struct Blocks {
        std::uint32_t length[max_blocks];
    } b{{crc32c_chain_word, 3 * crc32c_hw_3way_stretches[tiers - 1 - i]...}};
    return b;
}
inline constexpr auto hw_3way = hw_3way_blocks(std::make_index_sequence<std::size(crc32c_hw_3way_stretches)>());
#if defined(__x86_64__)
inline constexpr const char* hw_3way_method = "three chains of 64-bit CRC32 per block, joined by carry-less multiply";
#else
inline constexpr const char* hw_3way_method = "three chains of 32-bit CRC32 per block, joined by carry-less multiply";
#endif

// VPOPCNTQ's block lengths; the 32-bit build's one stream reaches two_streams_nta.
inline constexpr std::uint32_t avx512_popcount_blocks[] = {
    popcount_avx512_layout::vector,          2 * popcount_avx512_layout::vector,
#if defined(__x86_64__)
    popcount_avx512_layout::three_streams,
#endif
    popcount_avx512_layout::two_streams_nta, popcount_avx512_layout::one_stream, 0};

}  // namespace our_kernels_detail

}  // namespace crcpop
