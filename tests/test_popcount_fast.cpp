// SPDX-License-Identifier: BSD-3-Clause
// What is particular to the 64-bit POPCNT, AVX2 and VPOPCNTQ population-count kernels: the
// nibble table, ranges of ones that fire every carry of the adder tree and fill every 8-bit lane
// to its limit (VPOPCNTQ's short ranges sum their 64-bit lanes' low bytes), and a pattern that
// leaves every digit of the tree set. Every length and alignment, exact reach
// and the processor models are the catalogue-wide suites' part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "kernel_suite.h"
#include "popcount/bit_counts.h"
#include "popcount/x86/popcount_fast.h"
#include "reference.h"
#include "registry/registry.h"

namespace {

// The family's kernels this build has, as their declarations give them: a kernel added to the
// family is tested here with no list to extend.
std::vector<const char*> family_ids() {
    std::vector<const char*> ids;
    for (const crcpop::KernelEntry& e : crcpop::catalogue()) {
        if (e.family != nullptr && std::string_view(e.family) == "popcount_fast") ids.push_back(e.id);
    }
    return ids;
}

class PopcountFast : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        entry_ = crcpop::find_measured(GetParam());
        ASSERT_NE(entry_, nullptr) << "no catalogue entry";
        const std::string missing = missing_here(GetParam());
        if (!missing.empty()) GTEST_SKIP() << GetParam() << " cannot run here: " << missing;
    }
    std::uint32_t run(const std::uint8_t* p, std::uint32_t n) const { return entry_->kernel(p, n); }

    // Every block length of the entry, times 1 to 3, and one vector (32 bytes) and one byte
    // either side: the ends of each path, of each 8-bit lane's run between two gathers and of
    // each adder block, reached with the lanes and adders as full as ones make them.
    std::vector<std::uint32_t> lengths_around_blocks() const {
        std::vector<std::uint32_t> lengths;
        for (const std::uint32_t b : entry_->blocks) {
            if (b == 0) break;
            for (std::uint32_t k = 1; k <= 3; ++k) {
                for (const int d : {-33, -32, -31, -1, 0, 1, 31, 32, 33}) {
                    const long n = static_cast<long>(k * b) + d;
                    if (n >= 0) lengths.push_back(static_cast<std::uint32_t>(n));
                }
            }
        }
        return lengths;
    }

    const crcpop::KernelEntry* entry_ = nullptr;
};

// Ones in every byte make each carry-save adder's carries all fire and fill each 8-bit lane of
// the lookup by 8 a vector, so a run between two gathers one vector too long wraps to a count
// 256 short. Zeros around the range show a load that strays past either end.
TEST_P(PopcountFast, CountsEightPerByteOfOnesAroundEveryBlockLength) {
    constexpr std::uint32_t margin = 64;
    const std::vector<std::uint32_t> lengths = lengths_around_blocks();
    std::uint32_t longest = 0;
    for (const std::uint32_t n : lengths) longest = std::max(longest, n);
    std::vector<std::uint8_t> data(margin + 64 + longest + margin);
    for (std::uint32_t offset = 0; offset < 64; ++offset) {
        for (const std::uint32_t n : lengths) {
            std::uint8_t* const p = data.data() + margin + offset;
            std::memset(data.data(), 0, data.size());
            std::memset(p, 0xFF, n);
            ASSERT_EQ(run(p, n), 8 * n) << "offset " << offset << ", length " << n;
        }
    }
}

// Fifteen vectors of ones and one of zeros per 512 bytes leave ones, twos, fours and eights
// all set in every bit after each block, so the next block's adders each take three ones and
// the final weighted digits reach their largest, 8 * (8 + 4 + 2 + 1) = 120 in every byte.
TEST_P(PopcountFast, CountsBlocksThatLeaveEveryAdderDigitSet) {
    constexpr std::uint32_t period = 512, ones = 480, blocks = 4;
    std::vector<std::uint8_t> data(64 + (blocks + 1) * period);
    for (std::uint32_t offset = 0; offset < 64; offset += 7) {
        std::uint8_t* const p = data.data() + offset;
        std::memset(data.data(), 0, data.size());
        for (std::uint32_t i = 0; i < blocks * period + ones + 1; ++i) p[i] = i % period < ones ? 0xFF : 0x00;
        for (std::uint32_t k = 1; k <= blocks; ++k) {
            for (const std::uint32_t d : {0u, 1u, 32u, 33u, ones, ones + 1}) {
                const std::uint32_t n = k * period - 1 + d;
                ASSERT_EQ(run(p, n), reference_popcount(p, n)) << "offset " << offset << ", length " << n;
            }
        }
    }
}

// Far past every limit a narrower counter would have: 2^27 set bits in one call.
TEST_P(PopcountFast, CountsSixteenMebibytesOfOnes) {
    constexpr std::uint32_t n = (1u << 24) + 97;
    std::vector<std::uint8_t> data(n + 1, 0xFF);
    for (const std::uint32_t offset : {0u, 1u}) {
        ASSERT_EQ(run(data.data() + offset, n), 8 * n) << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, PopcountFast, testing::ValuesIn(family_ids()),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(NibblePopcounts, HoldsTheBitCountOfEveryNibble) {
    for (std::uint32_t value = 0; value < 16; ++value) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        ASSERT_EQ(crcpop::nibble_popcounts[value], reference_popcount(&byte, 1)) << "value " << value;
    }
}

}  // namespace
