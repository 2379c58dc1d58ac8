// SPDX-License-Identifier: BSD-3-Clause
// The folding kernels' constants, checked by what they do: a chunk folded forward by the code's
// constant, or reduced to 32 bits, must leave the register a bit-at-a-time CRC leaves over the
// same bytes and zeros. Fold and reduction are linear over GF(2), so the 128 one-bit chunks
// prove them for every chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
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
            ASSERT_EQ(register_after(y0, 0), register_after(one_bit(bit), d))
                << "lane 0, " << d << " bytes, bit " << bit;
            ASSERT_EQ(register_after(y1, 0), register_after(ones, d)) << "lane 1, " << d << " bytes";
            fold_pair_by(ones, one_bit(bit), d, y0, y1);
            ASSERT_EQ(register_after(y1, 0), register_after(one_bit(bit), d))
                << "lane 1, " << d << " bytes, bit " << bit;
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
            ASSERT_EQ(probe::crc32c_fused_shift(r, after),
                      reference_crc32c_register(r, zeros.data(), after * layout::stretch))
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

// The 512-bit kernels' constants. The signed powers of x let a lane move by less than the
// product's own x^33, and a register move back over zero bytes; each is checked by its effect,
// against the bit-at-a-time register over as many zero bytes.
bool has_avx512_fold() { return missing_here("crc32c_avx512_vpclmul").empty(); }

// The register r after `zeros` zero bytes, as the XOR of the bit-at-a-time result for each of
// its set bits (the step is linear): the 32 columns are worked out once per distance.
class ZeroBytes {
public:
    explicit ZeroBytes(std::uint32_t zeros) {
        const std::vector<std::uint8_t> z(zeros, 0);
        for (unsigned i = 0; i < 32; ++i) column_[i] = reference_crc32c_register(1u << i, z.data(), z.size());
    }
    std::uint32_t after(std::uint32_t r) const {
        std::uint32_t out = 0;
        for (unsigned i = 0; i < 32; ++i) out ^= (r >> i & 1u) ? column_[i] : 0u;
        return out;
    }

private:
    std::uint32_t column_[32];
};

// How far the kernels fold a 64-byte vector: lane j `bytes + 16 (3 - j)` (to_end) or `bytes`.
struct ZmmFold {
    std::uint32_t bytes;
    bool to_end;
};

std::vector<ZmmFold> zmm_folds() {
    // The loop's turn, and each vector of the last window to the range's end.
    std::vector<ZmmFold> out = {{crc32c_avx512_layout::turn, false}, {192, true}, {128, true}, {64, true}, {0, true}};
#if defined(__x86_64__)
    // The fused kernels, after a block of each length: the next block's first turn, and each
    // vector of the window to the end of the last block.
    const auto blocks = [&out](std::uint32_t chain_bytes, std::uint32_t fold_turn) {
        out.push_back({chain_bytes + fold_turn, false});
        for (const std::uint32_t v : {192u, 128u, 64u, 0u}) out.push_back({v + chain_bytes, true});
    };
    using F = crc32c_avx512_fused_layout;
    using P = crc32c_avx512_fused_prefetch_layout;
    for (const std::uint32_t turns : {F::long_turns, F::fit_turns, F::short_turns, F::last_turns})
        blocks(F::chains * F::chain_turn * turns, F::fold_turn);
    for (const std::uint32_t turns : {P::long_turns, P::short_turns})
        blocks(P::chains * P::chain_turn * turns, P::fold_turn);
#endif
    return out;
}

TEST(FoldingConstants, ZmmFoldMovesEveryBitOfEveryLaneByItsDistance) {
    if (!has_avx512_fold()) GTEST_SKIP() << missing_here("crc32c_avx512_vpclmul");
    Chunk ones;
    std::memset(ones.bytes, 0xFF, 16);
    for (const ZmmFold& f : zmm_folds()) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            const ZeroBytes shift(f.bytes + (f.to_end ? 16 * (3 - lane) : 0));
            const unsigned other = (lane + 1) % 4;
            const ZeroBytes other_shift(f.bytes + (f.to_end ? 16 * (3 - other) : 0));
            for (unsigned bit = 0; bit < 128; ++bit) {
                // The bit in one lane, all ones in the others: a lane mixed into another shows.
                std::uint8_t in[64], out[64];
                for (unsigned j = 0; j < 4; ++j)
                    std::memcpy(in + 16 * j, j == lane ? one_bit(bit).bytes : ones.bytes, 16);
                probe::crc32c_avx512_fold(in, f.bytes, f.to_end, out);
                Chunk folded, folded_other;
                std::memcpy(folded.bytes, out + 16 * lane, 16);
                std::memcpy(folded_other.bytes, out + 16 * other, 16);
                ASSERT_EQ(register_after(folded, 0), shift.after(register_after(one_bit(bit), 0)))
                    << (f.to_end ? "to the end, " : "uniform, ") << f.bytes << " bytes, lane " << lane << ", bit "
                    << bit;
                ASSERT_EQ(register_after(folded_other, 0), other_shift.after(register_after(ones, 0)))
                    << f.bytes << " bytes, lane " << other << " beside lane " << lane;
            }
        }
    }
}

// A register moved back over zero bytes and then stepped over them is itself again; moved
// forward, it is what stepping over them gives.
TEST(FoldingConstants, ZmmTimesMovesARegisterBackAndForthOverZeroBytes) {
    if (!has_avx512_fold()) GTEST_SKIP() << missing_here("crc32c_avx512_vpclmul");
    constexpr std::uint32_t registers[] = {0x00000001u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xE3069283u};
    const std::vector<std::uint8_t> zeros(256, 0);
    // The head windows: every head of each window, the register the range starts from.
    for (const std::uint32_t window : {64u, 128u, 256u}) {
        for (std::uint32_t head = 0; head <= window; ++head) {
            for (const std::uint32_t c : registers) {
                ASSERT_EQ(reference_crc32c_register(probe::crc32c_avx512_inject(c, window, head), zeros.data(),
                                                    window - head),
                          c)
                    << "window " << window << ", head " << head << ", register " << std::hex << c;
            }
        }
    }
    for (std::uint32_t back = 1; back <= 256; back += 17) {
        for (const std::uint32_t c : registers) {
            ASSERT_EQ(reference_crc32c_register(probe::crc32c_avx512_times(c, -8ll * back), zeros.data(), back), c)
                << back << " bytes back, register " << std::hex << c;
        }
    }
#if defined(__x86_64__)
    // The fused kernels' joins: chain k's register over the stretches after it.
    std::vector<std::uint32_t> stretches;
    using F = crc32c_avx512_fused_layout;
    using P = crc32c_avx512_fused_prefetch_layout;
    for (const std::uint32_t turns : {F::long_turns, F::fit_turns, F::short_turns, F::last_turns})
        stretches.push_back(F::chain_turn * turns);
    for (const std::uint32_t turns : {P::long_turns, P::short_turns}) stretches.push_back(P::chain_turn * turns);
    for (const std::uint32_t stretch : stretches) {
        for (std::uint32_t later = 1; later < F::chains; ++later) {
            const ZeroBytes shift(later * stretch);
            for (const std::uint32_t c : registers) {
                ASSERT_EQ(probe::crc32c_avx512_times(c, 8ll * later * stretch), shift.after(c))
                    << later << " stretches of " << stretch << ", register " << std::hex << c;
            }
        }
    }
#endif
}

#if defined(__x86_64__)
// The mixed kernel's joins, for every loop shape: entry j of a shape's constants moves a register
// over j of its chain stretches.
template <std::size_t... i>
void check_mixed_joins(std::index_sequence<i...>) {
    namespace ml = crc32c_avx512_mixed_layout;
    constexpr std::uint32_t registers[] = {0x00000001u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u};
    const auto check = [&](std::uint32_t stretch, const auto& join) {
        for (unsigned j = 1; j <= ml::chains; ++j) {
            const ZeroBytes shift(j * stretch);
            for (const std::uint32_t c : registers)
                ASSERT_EQ(probe::crc32c_avx512_times_by(c, join[j]), shift.after(c))
                    << j << " stretches of " << stretch << ", register " << std::hex << c;
        }
    };
    (check(ml::Turns<ml::shapes[i].turns, ml::shapes[i].words>::stretch,
           ml::Turns<ml::shapes[i].turns, ml::shapes[i].words>::join),
     ...);
}

TEST(FoldingConstants, MixedJoinMovesEveryChainOverTheStretchesAfterIt) {
    if (!has_avx512_fold()) GTEST_SKIP() << missing_here("crc32c_avx512_mixed");
    check_mixed_joins(std::make_index_sequence<std::size(crc32c_avx512_mixed_layout::shapes)>());
}
#endif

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
    for (const std::uint32_t n : {0u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 129u, 300u, b - 1, b, b + 1, 2 * b - 1, 2 * b,
                                  2 * b + 1, 2 * b + 200}) {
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
