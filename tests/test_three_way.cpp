// SPDX-License-Identifier: BSD-3-Clause
// The three-way skeleton (three_way.h, over chain.h) that the x86 and Arm kernels share, on plain
// C++ steps: each step the bitwise CRC over its bytes and the join a carry-less multiply written
// out, so any build checks the tiering, the alignment and the tails the Arm kernel runs, in each
// word and register width a kernel instantiates it with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/crc32_shift.h"
#include "crc32c/three_way.h"
#include "crc32c/x86/crc32c_fast.h"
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

using Arm = BitSteps<std::uint64_t, std::uint32_t, 4, crcpop::crc32c_arm_3way_stretches>;
// The x86 kernel in this build's word width (on 32-bit builds its tiers end in a shorter one).
using X86Word = std::conditional_t<crcpop::crc32c_chain_word == 8, std::uint64_t, std::uint32_t>;
using X86 = BitSteps<X86Word, X86Word, 1, crcpop::crc32c_hw_3way_stretches>;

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
            ASSERT_EQ(crcpop::three_way::run<S>(start, p, n), prefix[n]) << "offset " << offset << ", " << n << " bytes";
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
    matches_bitwise<Arm>(boundaries(crcpop::crc32c_arm_3way_stretches), {0, 5});
    matches_bitwise<X86>(boundaries(crcpop::crc32c_hw_3way_stretches), {0, 3});
}

}  // namespace
