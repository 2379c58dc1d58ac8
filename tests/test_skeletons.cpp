// SPDX-License-Identifier: BSD-3-Clause
// The skeletons the x86 and Arm kernels share, on plain C++ steps, so that any build checks the
// code the Arm kernels run, in each word and register width a kernel instantiates it with:
// - three_way.h (over chain.h): each step the bitwise CRC over its bytes and the join a
//   carry-less multiply written out; the tiering, the alignment and the tails.
// - fold_chains.h: each accumulator held as the register its bytes give from zero, a fold as
//   that register carried over the fold's distance; the blocks, turns, joins and the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/crc32_shift.h"
#include "crc32c/fold_chains.h"
#include "crc32c/three_way.h"
#include "crc32c/x86/crc32c_fast.h"
#include "crc32c/x86/crc32c_folding.h"
#include "reference.h"

namespace {

// The low 64 bits of the carry-less product of two 32-bit values, as PCLMULQDQ and PMULL give it.
std::uint64_t clmul32(std::uint32_t a, std::uint32_t b) {
    std::uint64_t product = 0;
    for (int i = 0; i < 32; ++i)
        if ((a >> i) & 1u) product ^= std::uint64_t{b} << i;
    return product;
}

template <typename T>
std::uint32_t bitwise(std::uint32_t c, T w) {
    std::uint8_t bytes[sizeof w];
    std::memcpy(bytes, &w, sizeof w);
    return reference_crc32c_register(c, bytes, sizeof w);
}

// Steps over words of type W in a register of type R, the word loop unrolled `Unroll` times, the
// blocks' stretches those of `Stretches`: the shapes the kernels instantiate.
template <typename W, typename R, unsigned Unroll, const auto& Stretches>
struct BitSteps {
    using Word = W;
    using Reg = R;
    static constexpr unsigned unroll = Unroll;
    static constexpr const auto& stretches = Stretches;
    static Reg word(Reg c, Word w) { return bitwise(static_cast<std::uint32_t>(c), w); }
    static Reg step8(Reg c, std::uint64_t w) { return bitwise(static_cast<std::uint32_t>(c), w); }
    static std::uint32_t u32(std::uint32_t c, std::uint32_t w) { return bitwise(c, w); }
    static std::uint32_t u16(std::uint32_t c, std::uint16_t w) { return bitwise(c, w); }
    static std::uint32_t u8(std::uint32_t c, std::uint8_t w) { return bitwise(c, w); }
    // The kernels' constants, through the multiply each kernel makes.
    template <std::uint32_t stretch>
    static std::uint64_t join(std::uint32_t before, Reg a, Reg b) {
        using crcpop::crc32_shift::ForCrc32Reduction;
        return clmul32(static_cast<std::uint32_t>(a), ForCrc32Reduction<2 * stretch>::value) ^
               clmul32(static_cast<std::uint32_t>(b), ForCrc32Reduction<stretch>::value) ^
               clmul32(before, ForCrc32Reduction<3 * stretch>::value);
    }
};

// Short tiers, so that every length through two blocks of each is walked at every alignment.
constexpr std::uint32_t short_tiers[] = {128, 40, 16};
constexpr std::uint32_t one_tier[] = {16};

using ArmThreeWay = BitSteps<std::uint64_t, std::uint32_t, 4, crcpop::crc32c_arm_3way_stretches>;
// The x86 kernel in this build's word width (on 32-bit builds its tiers end in a shorter one).
using X86Word = std::conditional_t<crcpop::crc32c_chain_word == 8, std::uint64_t, std::uint32_t>;
using X86ThreeWay = BitSteps<X86Word, X86Word, 1, crcpop::crc32c_hw_3way_stretches>;

constexpr std::uint32_t longest_length = 2 * 3 * (4096 + 256 + 32 + 16) + 16;
alignas(64) std::uint8_t buffer[longest_length + 8];

// The skeleton against the bitwise register, from a register that is neither zero nor all ones,
// at each of `offsets` from an aligned buffer and each length in `lengths`: the reference runs
// once per offset, its register kept at every length.
template <typename S>
void matches_bitwise(const std::vector<std::uint32_t>& lengths, const std::vector<std::uint32_t>& offsets) {
    std::uint32_t longest = 0;
    for (std::uint32_t n : lengths) longest = n > longest ? n : longest;
    ASSERT_LE(longest, longest_length);
    fill_random(buffer, sizeof buffer, 7);
    const std::uint32_t start = 0x12345678u;
    for (std::uint32_t offset : offsets) {
        const std::uint8_t* const p = buffer + offset;
        std::vector<std::uint32_t> prefix(longest + 1);
        prefix[0] = start;
        for (std::uint32_t i = 0; i < longest; ++i) prefix[i + 1] = reference_crc32c_register(prefix[i], p + i, 1);
        for (std::uint32_t n : lengths) {
            ASSERT_EQ(crcpop::three_way::run<S>(start, p, n), prefix[n])
                << "offset " << offset << ", " << n << " bytes";
        }
    }
}

std::vector<std::uint32_t> up_to(std::uint32_t last) {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= last; ++n) lengths.push_back(n);
    return lengths;
}

// Every length through two blocks of each short tier: each tier entered, repeated, left with
// each remainder, and the alignment taken or not at the shortest block's edge.
TEST(ThreeWaySkeleton, EveryLengthAndAlignmentThroughShortTiers) {
    const std::uint32_t last = 2 * 3 * (128 + 40 + 16) + 16;
    const std::vector<std::uint32_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7};
    matches_bitwise<BitSteps<std::uint64_t, std::uint32_t, 4, short_tiers>>(up_to(last), offsets);
    matches_bitwise<BitSteps<std::uint64_t, std::uint64_t, 1, short_tiers>>(up_to(last), offsets);
    matches_bitwise<BitSteps<std::uint32_t, std::uint32_t, 1, short_tiers>>(up_to(last), offsets);
    matches_bitwise<BitSteps<std::uint32_t, std::uint32_t, 4, one_tier>>(up_to(4 * 48 + 8), offsets);
}

// The kernels' own tiers (their join constants among them) at and beside each block boundary
// they meet: every sum of up to two blocks of each tier, a byte under, at and over it, and with
// a tail of every narrow step.
TEST(ThreeWaySkeleton, KernelTiersAtTheirBoundaries) {
    const auto boundaries = [](const auto& stretches) {
        std::vector<std::uint32_t> sums = {0};
        for (std::uint32_t s : stretches) {
            const std::size_t before = sums.size();
            for (std::size_t i = 0; i < before; ++i)
                for (std::uint32_t k = 1; k <= 2; ++k) sums.push_back(sums[i] + k * 3 * s);
        }
        std::vector<std::uint32_t> lengths;
        for (std::uint32_t sum : sums)
            for (std::uint32_t n : {sum - 1, sum, sum + 1, sum + 15})
                if (n <= longest_length) lengths.push_back(n);
        return lengths;
    };
    matches_bitwise<ArmThreeWay>(boundaries(crcpop::crc32c_arm_3way_stretches), {0, 5});
    matches_bitwise<X86ThreeWay>(boundaries(crcpop::crc32c_hw_3way_stretches), {0, 3});
}

// The fused loop's instruction-set steps, by their meaning: an accumulator (and a key) is a 32-bit
// register (and a distance in bytes), so a fold is the register carried over the distance by the
// reference, the window's end each accumulator carried to the block's end, and the short ranges
// the bitwise CRC. A distance the skeleton gets wrong, a turn too many or a chain word missed
// changes the register.
struct NoCopy {
    template <std::uint32_t Bytes>
    void chain(const std::uint8_t*) const {}
};

template <typename C, unsigned Chains, std::uint32_t ChainWords, std::uint32_t Vector, std::uint32_t Turns>
struct ModelFused {
    using Chain = C;
    using Vec = std::uint32_t;
    using Key = std::uint32_t;
    static constexpr unsigned chains = Chains;
    static constexpr std::uint32_t chain_words = ChainWords;
    static constexpr std::uint32_t vector = Vector;
    static constexpr std::uint32_t turn = 4 * vector;
    static constexpr std::uint32_t folded = turn * Turns;
    static constexpr std::uint32_t stretch = chain_words * sizeof(typename C::Word) * Turns;
    static constexpr std::uint32_t block = folded + chains * stretch;

    static Vec empty() { return 0; }
    template <std::uint32_t Bytes>
    static Key key() {
        return Bytes;
    }
    static Vec fold_into(Vec a, Key k, const std::uint8_t* at, const NoCopy&) {
        return reference_register_over_zeros(a, k) ^ reference_crc32c_register(0, at, vector);
    }
    static Vec add_register(Vec a, std::uint32_t r) { return a ^ reference_register_over_zeros(r, vector); }
    static std::uint32_t join(const typename C::Reg (&c)[chains], const std::uint8_t* last, const NoCopy&) {
        std::uint32_t r = reference_crc32c_register(static_cast<std::uint32_t>(c[chains - 1]), last, 8);
        for (unsigned k = 0; k + 1 < chains; ++k)
            r ^= reference_register_over_zeros(static_cast<std::uint32_t>(c[k]), (chains - 1 - k) * stretch);
        return r;
    }
    static Vec window_end(const Vec (&a)[4]) {
        Vec x = 0;
        for (unsigned v = 0; v < 4; ++v) x ^= reference_register_over_zeros(a[v], (3 - v) * vector + chains * stretch);
        return x;
    }
    static std::uint32_t reduce(Vec x) { return x; }
    static std::uint32_t short_run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n, const NoCopy&) {
        return reference_crc32c_register(crc, p, n);
    }
};

template <typename F>
void fused_matches_bitwise(const std::vector<std::uint32_t>& lengths) {
    std::uint32_t longest = 0;
    for (std::uint32_t n : lengths) longest = n > longest ? n : longest;
    std::vector<std::uint8_t> bytes(longest + 3);
    fill_random(bytes.data(), bytes.size(), 9);
    // The fused loop never aligns; an odd start checks that nothing assumes it.
    const std::uint8_t* const p = bytes.data() + 3;
    std::vector<std::uint32_t> prefix(longest + 1);
    prefix[0] = 0x12345678u;
    for (std::uint32_t i = 0; i < longest; ++i) prefix[i + 1] = reference_crc32c_register(prefix[i], p + i, 1);
    for (std::uint32_t n : lengths)
        ASSERT_EQ(crcpop::fold_chains::run<F>(prefix[0], p, n, NoCopy{}), prefix[n]) << n << " bytes";
}

using Chain64 = BitSteps<std::uint64_t, std::uint64_t, 1, one_tier>;
using Chain32 = BitSteps<std::uint32_t, std::uint32_t, 1, one_tier>;
using ChainArm = BitSteps<std::uint64_t, std::uint32_t, 4, one_tier>;

// Every length through three short blocks, in the kernels' shapes: two chains on 8-byte words in
// a 32-bit register beside 16-byte accumulators (Arm), three on 8-byte words beside 32-byte ones
// (x86-64), three on 4-byte words (32-bit x86).
TEST(FoldChainsSkeleton, EveryLengthThroughShortBlocks) {
    using Arm = ModelFused<ChainArm, 2, 1, 16, 2>;
    using X64 = ModelFused<Chain64, 3, 2, 32, 3>;
    using X86 = ModelFused<Chain32, 3, 3, 32, 2>;
    fused_matches_bitwise<Arm>(up_to(3 * Arm::block + 20));
    fused_matches_bitwise<X64>(up_to(3 * X64::block + 20));
    fused_matches_bitwise<X86>(up_to(3 * X86::block + 20));
}

// The kernels' own layouts, beside each of their first three block boundaries.
TEST(FoldChainsSkeleton, KernelLayoutsAtBlockBoundaries) {
    namespace arm = crcpop::crc32c_arm_fused_layout;
    namespace x86 = crcpop::crc32c_fused_layout;
    using Arm = ModelFused<ChainArm, 2, arm::chain_words, crcpop::crc32c_arm_pmull_layout::chunk, arm::turns>;
    using X86 = ModelFused<BitSteps<X86Word, X86Word, 1, one_tier>, 3, x86::chain_words,
                           crcpop::crc32c_vpclmul_layout::vector, x86::turns>;
    static_assert(Arm::block == arm::block && X86::block == x86::block, "the layouts as the kernels count them");
    const auto boundaries = [](std::uint32_t block) {
        std::vector<std::uint32_t> lengths;
        for (std::uint32_t k = 1; k <= 3; ++k)
            for (std::uint32_t n : {k * block - 1, k * block, k * block + 1, k * block + 100}) lengths.push_back(n);
        return lengths;
    };
    fused_matches_bitwise<Arm>(boundaries(Arm::block));
    fused_matches_bitwise<X86>(boundaries(X86::block));
}

}  // namespace
