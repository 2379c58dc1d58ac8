// The folding kernels' constants, checked by what they do: a chunk folded forward by the code's
// constant, or reduced to 32 bits, must leave the register a bit-at-a-time CRC leaves over the
// same bytes and zeros. Fold and reduction are linear over GF(2), so the 128 one-bit chunks
// prove them for every chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "chunk_reference.h"
#include "crc32c/x86/crc32c_folding.h"
#include "kernel_suite.h"
#include "probes.h"
#include "reference.h"

namespace {

using namespace crcpop;

// Each helper runs under its kernel's target, so the kernel's catalogue entry gates it.
bool has_pclmul() { return missing_here("crc32c_clmul").empty(); }
bool has_vpclmul() { return missing_here("crc32c_vpclmul").empty(); }
bool has_fused() { return missing_here("crc32c_fused").empty(); }

namespace layout = crc32c_fused_layout;

Chunk fold_by(const Chunk& x, std::uint32_t bytes) {
    Chunk y;
    probe::crc32c_clmul_fold(x.bytes, bytes, y.bytes);
    return y;
}

// Two chunks in the two lanes of a 256-bit register, folded each in its lane.
void fold_pair_by(const Chunk& x0, const Chunk& x1, std::uint32_t bytes, Chunk& y0, Chunk& y1) {
    std::uint8_t in[32], out[32];
    std::memcpy(in, x0.bytes, 16);
    std::memcpy(in + 16, x1.bytes, 16);
    probe::crc32c_vpclmul_fold(in, bytes, out);
    std::memcpy(y0.bytes, out, 16);
    std::memcpy(y1.bytes, out + 16, 16);
}

std::uint32_t reduce(const Chunk& x) { return probe::crc32c_clmul_reduce(x.bytes); }

// Every distance a kernel folds a 128-bit register by: clmul's turn and the merge of its four
// accumulators, everyone's 16-byte steps and last partial chunk, and the fused kernel's window
// carried over the last block's chains.
constexpr std::uint32_t xmm_fold_distances[] = {16, 32, 48, 64, 3 * layout::stretch};
// And a 256-bit one by: vpclmul's 32-byte steps, its turn and its merge, and the fused kernel's
// first turn of a block, which also carries the window over the previous block's chains.
constexpr std::uint32_t ymm_fold_distances[] = {32, 64, 96, 128, 3 * layout::stretch + 128};

TEST(FoldingConstants, FoldMovesEveryBitByItsDistance) {
    if (!has_pclmul()) GTEST_SKIP() << missing_here("crc32c_clmul");
    for (const std::uint32_t d : xmm_fold_distances) {
        for (unsigned bit = 0; bit < 128; ++bit) {
            const Chunk x = one_bit(bit);
            ASSERT_EQ(register_after(fold_by(x, d), 0), register_after(x, d))
                << "fold by " << d << " bytes, bit " << bit;
        }
    }
}

TEST(FoldingConstants, WideFoldMovesEveryBitOfBothLanesByItsDistance) {
    if (!has_vpclmul()) GTEST_SKIP() << missing_here("crc32c_vpclmul");
    Chunk ones;
    std::memset(ones.bytes, 0xFF, 16);
    for (const std::uint32_t d : ymm_fold_distances) {
        for (unsigned bit = 0; bit < 128; ++bit) {
            // One lane holds the bit, the other all ones: a lane mixed into the other shows.
            Chunk y0, y1;
            fold_pair_by(one_bit(bit), ones, d, y0, y1);
            ASSERT_EQ(register_after(y0, 0), register_after(one_bit(bit), d)) << "lane 0, " << d << " bytes, bit " << bit;
            ASSERT_EQ(register_after(y1, 0), register_after(ones, d)) << "lane 1, " << d << " bytes";
            fold_pair_by(ones, one_bit(bit), d, y0, y1);
            ASSERT_EQ(register_after(y1, 0), register_after(one_bit(bit), d)) << "lane 1, " << d << " bytes, bit " << bit;
        }
    }
}

// The fused kernel's join: a chain's register carried over the one or two chain stretches
// after it equals the register stepped over as many zero bytes.
TEST(FoldingConstants, ChainJoinShiftsEveryBitOverTheStretchesAfterIt) {
    if (!has_fused()) GTEST_SKIP() << missing_here("crc32c_fused");
    const std::vector<std::uint8_t> zeros(2 * layout::stretch, 0);
    for (std::uint32_t after = 1; after <= 2; ++after) {
        for (unsigned bit = 0; bit < 32; ++bit) {
            const std::uint32_t r = 1u << bit;
            ASSERT_EQ(probe::crc32c_fused_shift(r, after), reference_crc32c_register(r, zeros.data(), after * layout::stretch))
                << after << " stretches, bit " << bit;
        }
    }
}

TEST(FoldingConstants, ReductionGivesTheRegisterOfEveryBit) {
    if (!has_pclmul()) GTEST_SKIP() << missing_here("crc32c_clmul");
    for (unsigned bit = 0; bit < 128; ++bit) {
        const Chunk x = one_bit(bit);
        ASSERT_EQ(reduce(x), register_after(x, 0)) << "bit " << bit;
    }
    Chunk ones;
    std::memset(ones.bytes, 0xFF, 16);
    EXPECT_EQ(reduce(ones), register_after(ones, 0));
}

struct FoldingKernel {
    const char* name;
    std::uint32_t (*plain)(const std::uint8_t*, std::uint32_t);
    std::uint32_t (*update)(std::uint32_t, const std::uint8_t*, std::uint32_t);
    bool (*runs_here)();
};

const FoldingKernel folding_kernels[] = {
    {"clmul", crc32c_clmul, crc32c_clmul_update, has_pclmul},
    {"vpclmul", crc32c_vpclmul, crc32c_vpclmul_update, has_vpclmul},
    {"fused", crc32c_fused, crc32c_fused_update, has_fused},
};

void PrintTo(const FoldingKernel& k, std::ostream* os) { *os << k.name; }

class FoldingKernelTest : public testing::TestWithParam<FoldingKernel> {
protected:
    void SetUp() override {
        if (!GetParam().runs_here()) GTEST_SKIP() << "this processor lacks what " << GetParam().name << " needs";
    }
};

// A CRC continued across calls split anywhere equals the CRC of the whole, and the plain
// kernel is the register form with the initial value and inversion. The lengths reach past
// two of the fused kernel's blocks, where the second block takes in the first one's chains.
TEST_P(FoldingKernelTest, ContinuesAcrossCallsSplitAnywhere) {
    const FoldingKernel& k = GetParam();
    constexpr std::uint32_t b = layout::block;
    std::vector<std::uint8_t> data(2 * b + 200);
    fill_random(data.data(), data.size(), 11);
    for (const std::uint32_t n : {0u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 129u, 300u, b - 1, b, b + 1, 2 * b - 1,
                                  2 * b, 2 * b + 1, 2 * b + 200}) {
        const std::uint32_t whole = reference_crc32c(data.data(), n);
        EXPECT_EQ(k.plain(data.data(), n), whole) << "n " << n;
        for (std::uint32_t split = 0; split <= n; split += 1 + split / 4) {
            const std::uint32_t r = k.update(k.update(~0u, data.data(), split), data.data() + split, n - split);
            ASSERT_EQ(~r, whole) << "n " << n << " split at " << split;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FoldingKernelTest, testing::ValuesIn(folding_kernels),
                         [](const testing::TestParamInfo<FoldingKernel>& i) { return std::string(i.param.name); });

}  // namespace
