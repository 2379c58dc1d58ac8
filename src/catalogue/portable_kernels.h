// SPDX-License-Identifier: BSD-3-Clause
// The entries of our kernels written in plain C++, which every build has: each instruction
// set's table (x86/our_kernels.h, arm/our_kernels.h) names them in its place.
#pragma once

#include "catalogue/catalogue.h"
#include "crc32c/crc32c.h"
#include "crc32c/slicing_const.h"
#include "popcount/popcount.h"

namespace crcpop::portable_kernels {

// The report's table-driven CRC-32C rows. Their tables are built at start-up, so none is
// servable.
inline constexpr KernelEntry crc32c_bytewise = {
    .id = "crc32c_bytewise", .report_label = "Ostrevane", .op = Operation::crc32c,
    .method = "one table lookup per byte", .kernel = crcpop::crc32c_bytewise};
inline constexpr KernelEntry crc32c_wordwise = {
    .id = "crc32c_wordwise", .report_label = "Tavinor", .op = Operation::crc32c,
    .method = "one 32-bit word per turn, four byte lookups in one table", .blocks = {crc32c_turn::word},
    .kernel = crcpop::crc32c_wordwise};
inline constexpr KernelEntry crc32c_slicing_by_4 = {
    .id = "crc32c_slicing_by_4", .report_label = "Slicing-by-4", .op = Operation::crc32c,
    .method = "one 32-bit word per turn, four lookups in four tables", .blocks = {crc32c_turn::word},
    .kernel = crcpop::crc32c_slicing_by_4};
inline constexpr KernelEntry crc32c_slicing_by_8 = {
    .id = "crc32c_slicing_by_8", .report_label = "Slicing-by-8", .op = Operation::crc32c,
    .method = "two 32-bit words per turn, eight lookups in eight tables",
    .blocks = {crc32c_turn::word, crc32c_turn::slicing_by_8}, .kernel = crcpop::crc32c_slicing_by_8};

// The library's CRC-32C where no faster kernel runs.
inline constexpr KernelEntry crc32c_slicing_by_8_const = {
    .id = "crc32c_slicing_by_8_const", .op = Operation::crc32c,
    .method = "two 32-bit words per turn, eight lookups in eight compile-time tables",
    .blocks = {crc32c_slicing_by_8_const_turn}, .servable = true, .kernel = crcpop::crc32c_slicing_by_8_const,
    .register_kernel = crcpop::crc32c_slicing_by_8_const_update};

// The report's first two population-count rows; the table lookup is also the library's
// population count where no faster kernel runs.
inline constexpr KernelEntry popcount_bithacks = {
    .id = "popcount_bithacks", .report_label = "Bit Hacks", .op = Operation::popcount,
    .method = "parallel bit arithmetic on one 32-bit word", .reach = Reach::masked_ends,
    .reach_unit = popcount_layout::word, .blocks = {popcount_layout::word}, .kernel = crcpop::popcount_bithacks};
inline constexpr KernelEntry popcount_table = {
    .id = "popcount_table", .report_label = "Table", .op = Operation::popcount,
    .method = "one 256-entry table lookup per byte", .blocks = {popcount_layout::word}, .servable = true,
    .kernel = crcpop::popcount_table, .wide_kernel = crcpop::popcount_table_wide};

}  // namespace crcpop::portable_kernels
