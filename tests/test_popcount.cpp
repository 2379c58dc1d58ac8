// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "guarded.h"
#include "kernel_suite.h"
#include "popcount/bit_counts.h"
#include "popcount/popcount.h"
#include "reference.h"

namespace {

using crcpop::KernelEntry;
using crcpop::Operation;
using crcpop::Reach;

// The tests every operation shares, over every population-count entry of the catalogue.
INSTANTIATE_TEST_SUITE_P(Popcount, CatalogueKernel, testing::ValuesIn(entries_of(Operation::popcount)),
                         entry_test_name);

class PopcountKernel : public CatalogueKernel {};

// The longest range of the sweeps: past the vector kernels' chunk boundaries at 31, 32, 62 and
// 63 blocks of 16 bytes, from any of 64 offsets.
constexpr std::uint32_t sweep_length = 1100;

// All-ones blocks fill every lane of a vector chunk sum to 248 after 31 blocks, so a chunk one
// block too long wraps to a visibly wrong count; the neighbours share the fill, so a mask
// that lets one through shows as well.
TEST_P(PopcountKernel, CountsEightPerByteOfOnesAndNothingForZeros) {
    const std::uint32_t longest = light_selection() ? 300 : sweep_length;
    alignas(64) static std::uint8_t data[64 + 64 + sweep_length + 64];
    for (const std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        std::memset(data, fill, sizeof data);
        const std::uint32_t per_byte = fill == 0xFF ? 8 : 0;
        for (const std::uint32_t offset : sweep_offsets()) {
            for (std::uint32_t n = 0; n <= longest; ++n) {
                ASSERT_EQ(run(data + 64 + offset, n), per_byte * n)
                    << "fill " << int{fill} << ", offset " << offset << ", length " << n;
            }
        }
    }
}

// Every carry of an adder tree and every per-lane counter fills up on all-ones bytes: around
// each block length, and over ranges long enough that a narrow counter would wrap.
TEST_P(PopcountKernel, CountsEightPerByteOfOnesAroundBlocksAndOnLargeRanges) {
    std::vector<std::uint32_t> lengths = block_edge_lengths(entry(), light_selection() ? 1 : 3);
    std::vector<std::uint32_t> offsets = sweep_offsets();
    for (const std::uint32_t n : {(1u << 16) + 3, (1u << 20) + 5, (4u << 20) - 1}) {
        if (!light_selection() || n < (1u << 20)) lengths.push_back(n);
    }
    std::vector<std::uint8_t> ones(64 + 64 + *std::max_element(lengths.begin(), lengths.end()) + 64, 0xFF);
    for (const std::uint32_t offset : offsets) {
        for (const std::uint32_t n : lengths) {
            ASSERT_EQ(run(ones.data() + 64 + offset, n), 8 * n) << "offset " << offset << ", length " << n;
        }
    }
}

// The masked kernels load whole words and blocks that reach past both ends of the range:
// whatever the bytes there hold, they must not be counted.
TEST_P(PopcountKernel, IgnoresTheBytesAroundTheRange) {
    constexpr std::uint32_t margin = 64;
    alignas(64) static std::uint8_t data[margin + 64 + 600 + margin];
    for (const std::uint32_t offset : sweep_offsets()) {
        for (std::uint32_t n = 0; n <= 600; n += n < 100 ? 1 : 31) {
            std::uint8_t* const p = data + margin + offset;
            fill_random(p, n, n + 100 * offset);
            const std::uint32_t exact = reference_popcount(p, n);
            for (const int outside : {0x00, 0xFF}) {
                std::memset(data, outside, margin + offset);
                std::memset(p + n, outside, sizeof data - (margin + offset + n));
                ASSERT_EQ(run(p, n), exact) << "outside " << outside << ", offset " << offset << ", length " << n;
            }
        }
    }
}

// How far past p a kernel documents reading for a range of n bytes at this alignment: the end
// of its last load. Only the masked kernels read past the range.
std::uint32_t documented_reach(const KernelEntry& e, std::uint32_t alignment, std::uint32_t n) {
    if (e.reach != Reach::masked_ends || n == 0) return n;
    const std::uint32_t h = alignment == 0 ? 0 : e.reach_unit - alignment;
    // A range too short for its head is one unaligned load at p, a whole word or block long.
    if (n < h) return e.reach_unit;
    return (alignment + n + e.reach_unit - 1) / e.reach_unit * e.reach_unit - alignment;
}

// Ranges placed so that the first and the last byte a kernel may read lie at the edges of a
// window whose neighbouring pages fault: a read beyond them crashes the test. The edges are
// page-aligned, so the word or block holding p starts at the window's start; at the end, p is
// the last address of its alignment whose reads all fit. That puts a range's last word or
// block flush with the end, and the short range's one load at p as close to it as its
// alignment allows, in the block before the last.
TEST_P(PopcountKernel, ReadsNothingBeyondItsDocumentedReach) {
    const KernelEntry& e = entry();
    std::uint8_t* const window = guarded_window();
    std::uint8_t* const end = window + guarded_window_size;
    fill_random(window, guarded_window_size, 4);
    for (std::uint32_t alignment = 0; alignment < e.reach_unit; ++alignment) {
        for (std::uint32_t n = 0; n <= 300; ++n) {
            const std::uint8_t* p = window + alignment;
            EXPECT_EQ(run(p, n), reference_popcount(p, n))
                << "at the start, alignment " << alignment << ", length " << n;
            std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) - documented_reach(e, alignment, n);
            last -= (last - alignment) % e.reach_unit;
            p = reinterpret_cast<const std::uint8_t*>(last);
            EXPECT_EQ(run(p, n), reference_popcount(p, n)) << "at the end, alignment " << alignment << ", length " << n;
        }
    }
}

// The wide form the library calls gives the kernel's count as a 64-bit result, with nothing in
// its upper half: around every block length and at every offset and short length.
TEST_P(PopcountKernel, WideFormGivesTheCountAsA64BitResult) {
    const crcpop::CountKernel wide = entry().wide_kernel;
    if (wide == nullptr) GTEST_SKIP() << entry().id << " has no wide form";
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= (light_selection() ? 300 : sweep_length); ++n) lengths.push_back(n);
    for (const std::uint32_t n : block_edge_lengths(entry(), light_selection() ? 1 : 2)) lengths.push_back(n);
    std::vector<std::uint8_t> data(64 + *std::max_element(lengths.begin(), lengths.end()));
    fill_random(data.data(), data.size(), 12);
    for (const std::uint32_t offset : sweep_offsets()) {
        for (const std::uint32_t n : lengths) {
            if (offset + n > data.size()) continue;
            const std::uint8_t* const p = data.data() + offset;
            ASSERT_EQ(wide(p, n), std::uint64_t{reference_popcount(p, n)}) << "offset " << offset << ", length " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Popcount, PopcountKernel, testing::ValuesIn(entries_of(Operation::popcount)), entry_test_name);

TEST(BytePopcountTable, HoldsTheBitCountOfEveryByteValue) {
    for (std::uint32_t value = 0; value < 256; ++value) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        ASSERT_EQ(crcpop::byte_popcount_table[value], reference_popcount(&byte, 1)) << "value " << value;
    }
}

}  // namespace
