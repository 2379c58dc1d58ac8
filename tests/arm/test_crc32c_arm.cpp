// SPDX-License-Identifier: BSD-3-Clause
// The Arm CRC-32C kernels' constants and joins, checked by what they do against a
// bit-at-a-time CRC over the same bytes and zeros (chunk_reference.h); and their register forms
// continued across random cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "chunk_reference.h"
#include "crc32c/arm/crc32c_arm.h"
#include "kernel_suite.h"
#include "probes_arm.h"
#include "reference.h"
#include "registry/registry.h"

namespace {

using namespace crcpop;
namespace layout = crc32c_arm_fused_layout;

// Every distance a PMULL kernel folds a chunk by: the turn and the merge of the four
// accumulators, the 16-byte steps and the last partial chunk, and the fused kernel's window
// carried over a block's two chains and, at a block's first turn, over them and the turn.
constexpr std::uint32_t fold_distances[] = {16, 32, 48, 64, 2 * layout::stretch, 2 * layout::stretch + 64};

TEST(PmullConstants, FoldMovesEveryBitByItsDistance) {
    const std::string missing = missing_here("crc32c_arm_pmull");
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (const std::uint32_t d : fold_distances) {
        for (unsigned bit = 0; bit < 128; ++bit) {
            const Chunk x = one_bit(bit);
            Chunk folded;
            probe::crc32c_arm_pmull_fold(x.bytes, d, folded.bytes);
            ASSERT_EQ(register_after(folded, 0), register_after(x, d)) << "fold by " << d << " bytes, bit " << bit;
        }
    }
}

TEST(PmullConstants, ReductionLeavesEachBitsRegister) {
    const std::string missing = missing_here("crc32c_arm_pmull");
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (unsigned bit = 0; bit < 128; ++bit) {
        const Chunk x = one_bit(bit);
        ASSERT_EQ(probe::crc32c_arm_pmull_reduce(x.bytes), register_after(x, 0)) << "bit " << bit;
    }
}

constexpr std::uint32_t registers[] = {0x00000001u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xE3069283u};

// Each join moves a register over the bytes after the first stretch (2 stretches), after the
// second (1), or, for the register the block started from, over the whole block (3): for every
// stretch the kernel uses, what stepping the register over that many zero bytes does.
TEST(ThreeWayJoin, MovesRegisterOverZeroBytes) {
    const std::string missing = missing_here("crc32c_arm_3way");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::uint8_t> zeros(3 * crc32c_arm_3way_stretches[0]);
    for (const std::uint32_t stretch : crc32c_arm_3way_stretches) {
        for (unsigned later = 1; later <= 3; ++later) {
            for (const std::uint32_t r : registers) {
                EXPECT_EQ(probe::crc32c_arm_3way_shift(r, stretch, later),
                          reference_crc32c_register(r, zeros.data(), later * stretch))
                    << "stretch " << stretch << ", over " << later << ", from " << std::hex << r;
            }
        }
    }
}

TEST(FusedJoin, MovesTheFirstChainOverTheSecond) {
    const std::string missing = missing_here("crc32c_arm_fused");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::uint8_t> zeros(layout::stretch);
    for (const std::uint32_t r : registers) {
        EXPECT_EQ(probe::crc32c_arm_fused_shift(r), reference_crc32c_register(r, zeros.data(), zeros.size()))
            << "from " << std::hex << r;
    }
}

// The kernels whose paths change past the catalogue suites' lengths (tiers of blocks, blocks
// of chains beside the folding), continued across random cuts from a random register.
class ArmRegisterForm : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string missing = missing_here(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

TEST_P(ArmRegisterForm, ContinuesAcrossRandomCuts) {
    const RegisterKernel update = find_measured(GetParam())->register_kernel;
    ASSERT_NE(update, nullptr);
    const std::uint32_t longest = std::max(3 * crc32c_arm_3way_stretches[0], 2 * layout::block);
    EXPECT_TRUE(continues_across_random_cuts(update, longest + 256, light_selection() ? 40 : 200, 13));
}

INSTANTIATE_TEST_SUITE_P(Kernels, ArmRegisterForm, testing::Values("crc32c_arm_3way", "crc32c_arm_fused"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
