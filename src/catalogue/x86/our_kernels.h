// SPDX-License-Identifier: BSD-3-Clause
// Our kernels on x86, in the report's order first: each section's rows, then the kernels beyond
// the report (catalogue/our_kernels.h says what the table is for).
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/portable_kernels.h"
#include "copy/x86/copy_fast.h"
#include "crc32c/crc32c.h"
#include "crc32c/x86/crc32c_fast.h"
#include "crc32c/x86/crc32c_folding.h"
#include "kernel/targets.h"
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

}  // namespace our_kernels_detail

inline constexpr KernelEntry our_kernels[] = {
    // The report's CRC-32C rows. Their tables are built at start-up, so none is servable.
    portable_kernels::crc32c_bytewise,
    portable_kernels::crc32c_wordwise,
    portable_kernels::crc32c_slicing_by_4,
    portable_kernels::crc32c_slicing_by_8,
    {.id = "crc32c_hw", .report_label = "Hardware", .op = Operation::crc32c, .needs = targets::crc32c_hw,
     .method = "one chain of 32-bit CRC32 instructions", .blocks = {crc32c_turn::word}, .kernel = crc32c_hw},
    {.id = "crc32c_hw_unrolled", .report_label = "HardwareUnrl", .op = Operation::crc32c,
     .needs = targets::crc32c_hw, .method = "one chain of 32-bit CRC32 instructions, four words loaded per turn",
     .blocks = {crc32c_turn::word, crc32c_turn::hw_unrolled}, .kernel = crc32c_hw_unrolled},

    // CRC-32C beyond the report.
    portable_kernels::crc32c_slicing_by_8_const,
#if defined(__x86_64__)
    {.id = "crc32c_hw64", .op = Operation::crc32c, .needs = targets::crc32c_hw64,
     .method = "one chain of 64-bit CRC32 instructions", .blocks = {crc32c_chain_word}, .servable = true,
     .kernel = crc32c_hw64, .register_kernel = crc32c_hw64_update},
#endif
    {.id = "crc32c_hw_3way", .op = Operation::crc32c, .needs = targets::crc32c_hw_3way,
#if defined(__x86_64__)
     .method = "three chains of 64-bit CRC32 per block, joined by carry-less multiply",
#else
     .method = "three chains of 32-bit CRC32 per block, joined by carry-less multiply",
#endif
     .blocks = {our_kernels_detail::hw_3way.length[0], our_kernels_detail::hw_3way.length[1],
                our_kernels_detail::hw_3way.length[2], our_kernels_detail::hw_3way.length[3],
                our_kernels_detail::hw_3way.length[4]},
     .servable = true, .kernel = crc32c_hw_3way, .register_kernel = crc32c_hw_3way_update},
    {.id = "crc32c_clmul", .op = Operation::crc32c, .needs = targets::crc32c_clmul,
     .method = "PCLMULQDQ folding of four 128-bit accumulators over 64 bytes per turn, Barrett reduction",
     .blocks = {crc32c_clmul_layout::chunk, crc32c_clmul_layout::turn, 2 * crc32c_clmul_layout::turn},
     .servable = true, .kernel = crc32c_clmul, .register_kernel = crc32c_clmul_update},
    {.id = "crc32c_vpclmul", .op = Operation::crc32c, .needs = targets::crc32c_vpclmul,
     .method = "VPCLMULQDQ folding of four 256-bit accumulators over 128 bytes per turn, Barrett reduction",
     .blocks = {crc32c_vpclmul_layout::chunk, crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn,
                2 * crc32c_vpclmul_layout::turn},
     .servable = true, .kernel = crc32c_vpclmul, .register_kernel = crc32c_vpclmul_update},
    // Below one block it is crc32c_vpclmul; the second block is the first to take in chains.
    {.id = "crc32c_fused", .op = Operation::crc32c, .needs = targets::crc32c_fused,
     .method = "VPCLMULQDQ folding and three CRC32 chains on separate stretches of each block, in one loop",
     .blocks = {crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn, 2 * crc32c_vpclmul_layout::turn,
                crc32c_fused_layout::block, 2 * crc32c_fused_layout::block},
     .servable = true, .kernel = crc32c_fused, .register_kernel = crc32c_fused_update},
    // The window's masked loads (up to 64 bytes) may start before p, but name no byte outside the range:
    // nothing there is read, so the reach is exact (crc32c/x86/zmm_fold.h).
    {.id = "crc32c_avx512_vpclmul", .op = Operation::crc32c, .needs = targets::crc32c_avx512,
     .method = "VPCLMULQDQ folding of four 512-bit accumulators over 256 bytes per turn from the range's start, "
               "masked window below 64 bytes, CRC32 reduction and steps for the last bytes",
     .blocks = {crc32c_avx512_layout::chain_below, crc32c_avx512_layout::vector, crc32c_avx512_layout::pair,
                crc32c_avx512_layout::turn},
     .servable = true, .kernel = crc32c_avx512_vpclmul, .register_kernel = crc32c_avx512_vpclmul_update},
    {.id = "crc32c_avx512_stream", .op = Operation::crc32c, .needs = targets::crc32c_avx512,
     .method = "the 512-bit folding, each turn prefetching (PREFETCHT0) the lines 16 KiB on",
     .blocks = {crc32c_avx512_layout::chain_below, crc32c_avx512_layout::vector, crc32c_avx512_layout::pair,
                crc32c_avx512_layout::turn, crc32c_avx512_layout::stream_prefetch_from},
     .servable = true, .kernel = crc32c_avx512_stream, .register_kernel = crc32c_avx512_stream_update},
    {.id = "crc32c_avx512_stream_nta", .op = Operation::crc32c, .needs = targets::crc32c_avx512,
     .method = "the 512-bit folding, each turn prefetching (PREFETCHNTA) the lines 12 KiB on",
     .blocks = {crc32c_avx512_layout::chain_below, crc32c_avx512_layout::vector, crc32c_avx512_layout::pair,
                crc32c_avx512_layout::turn, crc32c_avx512_layout::stream_nta_prefetch_from},
     .servable = true, .kernel = crc32c_avx512_stream_nta, .register_kernel = crc32c_avx512_stream_nta_update},
#if defined(__x86_64__)
    // Below mixed_from it is crc32c_avx512_vpclmul; the chains' stretches grow with the range,
    // and from twice the longest loop's length it runs blocks of that loop.
    {.id = "crc32c_avx512_mixed", .op = Operation::crc32c, .needs = targets::crc32c_avx512,
     .method = "512-bit VPCLMULQDQ folding of the range's first part and eight CRC32 chains on its last, in one "
               "loop, joined once",
     .blocks = {crc32c_avx512_layout::vector, crc32c_avx512_layout::turn, crc32c_avx512_mixed_layout::mixed_from,
                crc32c_avx512_mixed_layout::shape_starts[crc32c_avx512_mixed_layout::last_shape],
                2 * crc32c_avx512_mixed_layout::shape_starts[crc32c_avx512_mixed_layout::last_shape]},
     .servable = true, .kernel = crc32c_avx512_mixed, .register_kernel = crc32c_avx512_mixed_update},
    // Below its shortest block each is crc32c_avx512_vpclmul.
    {.id = "crc32c_avx512_fused", .op = Operation::crc32c, .needs = targets::crc32c_avx512_fused,
     .method = "512-bit VPCLMULQDQ folding and seven CRC32 chains on separate stretches of each block, in one loop",
     .blocks = {crc32c_avx512_layout::turn, crc32c_avx512_fused_layout::last_block,
                crc32c_avx512_fused_layout::short_block, crc32c_avx512_fused_layout::fit_block,
                crc32c_avx512_fused_layout::long_block},
     .servable = true, .kernel = crc32c_avx512_fused, .register_kernel = crc32c_avx512_fused_update},
    {.id = "crc32c_avx512_fused_prefetch", .op = Operation::crc32c, .needs = targets::crc32c_avx512_fused,
     .method = "the 512-bit fused loop with six chains in longer blocks, every stream prefetching (PREFETCHT0) 32 "
               "turns on",
     .blocks = {crc32c_avx512_layout::pair, crc32c_avx512_layout::turn,
                crc32c_avx512_fused_prefetch_layout::short_block, crc32c_avx512_fused_prefetch_layout::long_block},
     .servable = true, .kernel = crc32c_avx512_fused_prefetch, .register_kernel = crc32c_avx512_fused_prefetch_update},
#endif

    // The report's population-count rows.
    portable_kernels::popcount_bithacks,
    portable_kernels::popcount_table,
    {.id = "popcount_sse2", .report_label = "SSE2", .op = Operation::popcount,
     .method = "parallel bit arithmetic on 16 byte lanes, summed per 31 blocks", .reach = Reach::masked_ends,
     .reach_unit = popcount_layout::vector,
     .blocks = {popcount_layout::vector, popcount_layout::vector * popcount_layout::vectors_per_chunk},
     .kernel = popcount_sse2},
    {.id = "popcount_hw", .report_label = "Hardware", .op = Operation::popcount, .needs = targets::popcount_hw,
     .method = "32-bit POPCNT per word at any alignment", .blocks = {popcount_layout::word}, .servable = true,
     .kernel = popcount_hw, .wide_kernel = popcount_hw_wide},
    {.id = "popcount_hw_aligned", .report_label = "HardwarePelrix", .op = Operation::popcount,
     .needs = targets::popcount_hw_aligned, .method = "32-bit POPCNT per aligned word, last word first",
     .reach = Reach::masked_head, .reach_unit = popcount_layout::word, .blocks = {popcount_layout::word},
     .kernel = popcount_hw_aligned},
    {.id = "popcount_hw_unrolled", .report_label = "HardwareUnrl", .op = Operation::popcount,
     .needs = targets::popcount_hw_aligned, .method = "32-bit POPCNT, four aligned words per turn",
     .reach = Reach::masked_head, .reach_unit = popcount_layout::word,
     .blocks = {popcount_layout::word, popcount_layout::hw_unrolled_turn}, .kernel = popcount_hw_unrolled},
    {.id = "popcount_ssse3", .report_label = "SSSE3", .op = Operation::popcount, .needs = targets::popcount_ssse3,
     .method = "two nibble lookups (PSHUFB) on 16 byte lanes, summed per 31 blocks", .reach = Reach::masked_ends,
     .reach_unit = popcount_layout::vector,
     .blocks = {popcount_layout::vector, popcount_layout::vector * popcount_layout::vectors_per_chunk},
     .kernel = popcount_ssse3},

    // Population count beyond the report.
#if defined(__x86_64__)
    {.id = "popcount_hw64_unrolled", .op = Operation::popcount, .needs = targets::popcount_hw64,
     .method = "64-bit POPCNT, eight words per turn into four accumulators",
     .blocks = {popcount_hw64_layout::word / 4, popcount_hw64_layout::word / 2, popcount_hw64_layout::word,
                popcount_hw64_layout::turn},
     .servable = true, .kernel = popcount_hw64_unrolled, .wide_kernel = popcount_hw64_unrolled_wide},
#endif
    {.id = "popcount_avx2_lookup", .op = Operation::popcount, .needs = targets::popcount_avx2,
     .method = "two nibble lookups (VPSHUFB) on 32 byte lanes, two vectors a turn, summed per 30 vectors (VPSADBW)",
     .blocks = {popcount_avx2_layout::vector / 4, popcount_avx2_layout::vector / 2, popcount_avx2_layout::vector,
                popcount_avx2_layout::pair, popcount_avx2_layout::pair * popcount_avx2_layout::pairs_per_chunk},
     .servable = true, .kernel = popcount_avx2_lookup, .wide_kernel = popcount_avx2_lookup_wide},
    {.id = "popcount_avx2_harley_seal", .op = Operation::popcount, .needs = targets::popcount_avx2,
     .method = "carry-save adders over blocks of 16 vectors (Harley-Seal), counted per 31 blocks; the rest by "
               "nibble lookups",
     .blocks = {popcount_avx2_layout::vector / 4, popcount_avx2_layout::vector / 2, popcount_avx2_layout::vector,
                popcount_avx2_layout::block, popcount_avx2_layout::block * popcount_avx2_layout::blocks_per_chunk},
     .servable = true, .kernel = popcount_avx2_harley_seal, .wide_kernel = popcount_avx2_harley_seal_wide},
    {.id = "popcount_avx512", .op = Operation::popcount, .needs = targets::popcount_avx512,
     .method = "VPOPCNTQ on 64-byte vectors into 64-bit lanes, one to three contiguous streams by size",
     .blocks = {popcount_avx512_layout::vector, 2 * popcount_avx512_layout::vector,
#if defined(__x86_64__)
                popcount_avx512_layout::three_streams,  // the 32-bit build's one stream reaches two_streams_nta
#endif
                popcount_avx512_layout::two_streams_nta, popcount_avx512_layout::one_stream},
     .servable = true, .kernel = popcount_avx512, .wide_kernel = popcount_avx512_wide},

    // Copies with CRC-32C.
    {.id = "copy_vpclmul", .op = Operation::copy, .needs = targets::copy_vpclmul,
     .method = "crc32c_vpclmul's folding, each 256-bit load stored to the destination beside its fold",
     .blocks = {crc32c_vpclmul_layout::chunk, crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn,
                2 * crc32c_vpclmul_layout::turn},
     .servable = true, .copy_kernel = copy_vpclmul},
#if defined(__x86_64__)
    {.id = "copy_fused", .op = Operation::copy, .needs = targets::copy_fused,
     .method = "crc32c_fused's folding and CRC32 chains, each load stored to the destination beside its use",
     .blocks = {crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn, 2 * crc32c_vpclmul_layout::turn,
                crc32c_fused_layout::block, 2 * crc32c_fused_layout::block},
     .servable = true, .copy_kernel = copy_fused},
#endif
    // Its first bytes, up to the destination's first 32-byte boundary, take copy_vpclmul.
    {.id = "copy_vpclmul_stream", .op = Operation::copy, .needs = targets::copy_vpclmul,
     .method = "copy_vpclmul with non-temporal stores from the destination's first 32-byte boundary",
     .blocks = {crc32c_vpclmul_layout::chunk, crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn,
                2 * crc32c_vpclmul_layout::turn},
     .servable = true, .copy_kernel = copy_vpclmul_stream},
    // The range's whole turns from its start, the rest (under 256 bytes) copy_vpclmul's steps.
    {.id = "copy_avx512", .op = Operation::copy, .needs = targets::copy_avx512,
     .method = "crc32c_avx512_vpclmul's folding over whole turns, each 512-bit load stored beside its fold",
     .blocks = {crc32c_vpclmul_layout::chunk, crc32c_vpclmul_layout::vector, crc32c_vpclmul_layout::turn,
                crc32c_avx512_layout::turn, 2 * crc32c_avx512_layout::turn},
     .servable = true, .copy_kernel = copy_avx512},
    // Its first bytes, up to the destination's first 64-byte boundary, take copy_vpclmul's steps.
    {.id = "copy_avx512_stream", .op = Operation::copy, .needs = targets::copy_avx512,
     .method = "copy_avx512 with non-temporal stores from the destination's first 64-byte boundary",
     .blocks = {crc32c_vpclmul_layout::chunk, crc32c_vpclmul_layout::vector, crc32c_avx512_layout::vector,
                crc32c_avx512_layout::turn, 2 * crc32c_avx512_layout::turn},
     .servable = true, .copy_kernel = copy_avx512_stream},

    // The read ceiling: every byte loaded and folded, nothing else; never served.
    {.id = "read_sse2", .op = Operation::read,
     .method = "unaligned 16-byte loads, four accumulators, XOR of the 32-bit words",
     .blocks = {read_detail::word, read_layout::sse2_vector, read_layout::accumulators * read_layout::sse2_vector},
     .kernel = read_sse2},
    {.id = "read_avx2", .op = Operation::read, .needs = targets::read_avx2,
     .method = "unaligned 32-byte loads, four accumulators, XOR of the 32-bit words",
     .blocks = {read_detail::word, read_layout::sse2_vector, read_layout::avx2_vector,
                read_layout::accumulators * read_layout::avx2_vector},
     .kernel = read_avx2},
    {.id = "read_avx512", .op = Operation::read, .needs = targets::read_avx512,
     .method = "unaligned 64-byte loads, four accumulators, the tail one masked load",
     .blocks = {read_layout::avx512_vector, 2 * read_layout::avx512_vector, read_layout::avx512::turn},
     .kernel = read_avx512},
    {.id = "read_avx512_3streams", .op = Operation::read, .needs = targets::read_avx512,
     .method = "64-byte loads from three contiguous parts of the range side by side",
     .blocks = {read_layout::avx512_vector, 2 * read_layout::avx512_vector, read_layout::avx512::turn,
                read_layout::avx512::parts_from(3)},
     .kernel = read_avx512_3streams},
    {.id = "read_avx512_2streams_t0_256", .op = Operation::read, .needs = targets::read_avx512,
     .method = "64-byte loads from two contiguous parts, each prefetching (PREFETCHT0) 256 bytes on",
     .blocks = {read_layout::avx512_vector, 2 * read_layout::avx512_vector, read_layout::avx512::turn,
                read_layout::avx512::parts_from(2),
                read_layout::avx512::prefetch_from(2, read_layout::avx512::t0_distance)},
     .kernel = read_avx512_2streams_t0_256},
    {.id = "read_avx512_2streams_nta_4k", .op = Operation::read, .needs = targets::read_avx512,
     .method = "64-byte loads from two contiguous parts, each prefetching (PREFETCHNTA) 4 KiB on",
     .blocks = {read_layout::avx512_vector, 2 * read_layout::avx512_vector, read_layout::avx512::turn,
                read_layout::avx512::parts_from(2),
                read_layout::avx512::prefetch_from(2, read_layout::avx512::nta_distance)},
     .kernel = read_avx512_2streams_nta_4k},
};

}  // namespace crcpop
