#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "driver/platform.h"
#include "driver/sample.h"
#include "guarded.h"
#include "popcount/popcount.h"
#include "reference.h"

namespace {

constexpr std::uint32_t ssse3_bit = 1u << 9;
constexpr std::uint32_t popcnt_bit = 1u << 23;

// Which bytes outside its range a kernel may read.
enum class Reach {
    exact,         // exactly the range
    masked_head,   // also the bytes from the aligned word below p up to p
    masked_ends,   // also the rest of the aligned words or blocks holding the first and last
                   // byte, or, for a range too short for its head, of one word or block at p
};

struct PopcountKernelCase {
    const char* name;
    Kernel kernel;
    std::uint32_t feature_bit;  // CPUID leaf 1 ECX bit the kernel needs, or 0
    Reach reach;
    std::uint32_t unit;         // the word or block size it aligns to; 1 for none
};

const PopcountKernelCase popcount_kernels[] = {
    {"bithacks", popcount_bithacks, 0, Reach::masked_ends, 4},
    {"table", popcount_table, 0, Reach::exact, 1},
    {"sse2", popcount_sse2, 0, Reach::masked_ends, 16},
    {"ssse3", popcount_ssse3, ssse3_bit, Reach::masked_ends, 16},
    {"hw", popcount_hw, popcnt_bit, Reach::exact, 1},
    {"hw_aligned", popcount_hw_aligned, popcnt_bit, Reach::masked_head, 4},
    {"hw_unrolled", popcount_hw_unrolled, popcnt_bit, Reach::masked_head, 4},
};

void PrintTo(const PopcountKernelCase& c, std::ostream* os) { *os << c.name; }

// Past the longest body the sweeps need: a 15-byte head, 65 blocks (chunk boundaries at 31,
// 32, 62 and 63 blocks) and a tail.
constexpr std::uint32_t sweep_length = 66 * 16 + 15;

class PopcountKernel : public testing::TestWithParam<PopcountKernelCase> {
protected:
    void SetUp() override {
        const std::uint32_t bit = GetParam().feature_bit;
        if (bit != 0 && (read_cpu_feature_bits() & bit) == 0) {
            GTEST_SKIP() << "this processor lacks the extension " << GetParam().name << " needs";
        }
    }
    std::uint32_t run(const std::uint8_t* p, std::uint32_t n) const { return GetParam().kernel(p, n); }
};

TEST_P(PopcountKernel, MatchesReferenceAtEveryAlignmentAndLength) {
    alignas(16) static std::uint8_t data[16 + sweep_length + 16];
    fill_random(data, sizeof data, 3);
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
        const std::uint8_t* const p = data + 16 + offset;
        for (std::uint32_t n = 0; n + offset <= sweep_length; ++n) {
            ASSERT_EQ(run(p, n), reference_popcount(p, n)) << "offset " << offset << ", length " << n;
        }
    }
}

// All-ones blocks fill every lane of a vector chunk sum to 248 after 31 blocks, so a chunk one
// block too long wraps to a visibly wrong count; the neighbours share the fill, so a mask
// that lets one through shows as well.
TEST_P(PopcountKernel, CountsEightPerByteOfOnesAndNothingForZeros) {
    alignas(16) static std::uint8_t data[16 + sweep_length + 16];
    for (const std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        std::memset(data, fill, sizeof data);
        const std::uint32_t per_byte = fill == 0xFF ? 8 : 0;
        for (std::uint32_t offset = 0; offset < 16; ++offset) {
            for (std::uint32_t n = 0; n + offset <= sweep_length; ++n) {
                ASSERT_EQ(run(data + 16 + offset, n), per_byte * n)
                    << "fill " << int{fill} << ", offset " << offset << ", length " << n;
            }
        }
    }
}

// The masked kernels load whole words and blocks that reach past both ends of the range:
// whatever the bytes there hold, they must not be counted.
TEST_P(PopcountKernel, IgnoresTheBytesAroundTheRange) {
    constexpr std::uint32_t margin = 32;
    alignas(16) static std::uint8_t data[margin + 16 + 600 + margin];
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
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

TEST_P(PopcountKernel, MatchesReferenceOnLargeRanges) {
    prepare_program_state();
    const std::uint32_t lengths[] = {4096 + 5, 65536, 65537 + 14, 262150, sample_buffer_size - 3};
    for (const std::uint32_t n : lengths) {
        for (std::uint32_t offset : {1u, 2u, 3u}) {
            ASSERT_EQ(run(sample_buffer + offset, n), reference_popcount(sample_buffer + offset, n))
                << "offset " << offset << ", length " << n;
        }
    }
}

// How far past p a kernel documents reading for a range of n bytes at this alignment: the end
// of its last load. Only the masked kernels read past the range.
std::uint32_t documented_reach(const PopcountKernelCase& c, std::uint32_t alignment, std::uint32_t n) {
    if (c.reach != Reach::masked_ends || n == 0) return n;
    const std::uint32_t h = alignment == 0 ? 0 : c.unit - alignment;
    // A range too short for its head is one unaligned load at p, a whole word or block long.
    if (n < h) return c.unit;
    return (alignment + n + c.unit - 1) / c.unit * c.unit - alignment;
}

// Ranges placed so that the first and the last byte a kernel may read lie at the edges of a
// window whose neighbouring pages fault: a read beyond them crashes the test. The edges are
// page-aligned, so the word or block holding p starts at the window's start; at the end, p is
// the last address of its alignment whose reads all fit. That puts a range's last word or
// block flush with the end, and the short range's one load at p as close to it as its
// alignment allows, in the block before the last.
TEST_P(PopcountKernel, ReadsNothingBeyondItsDocumentedReach) {
    const PopcountKernelCase& c = GetParam();
    std::uint8_t* const window = guarded_window();
    std::uint8_t* const end = window + guarded_window_size;
    fill_random(window, guarded_window_size, 4);
    for (std::uint32_t alignment = 0; alignment < c.unit; ++alignment) {
        for (std::uint32_t n = 0; n <= 300; ++n) {
            const std::uint8_t* p = window + alignment;
            EXPECT_EQ(run(p, n), reference_popcount(p, n)) << "at the start, alignment " << alignment << ", length " << n;
            std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) - documented_reach(c, alignment, n);
            last -= (last - alignment) % c.unit;
            p = reinterpret_cast<const std::uint8_t*>(last);
            EXPECT_EQ(run(p, n), reference_popcount(p, n)) << "at the end, alignment " << alignment << ", length " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, PopcountKernel, testing::ValuesIn(popcount_kernels),
                         [](const testing::TestParamInfo<PopcountKernelCase>& info) { return std::string(info.param.name); });

TEST(BytePopcountTable, HoldsTheBitCountOfEveryByteValue) {
    for (std::uint32_t value = 0; value < 256; ++value) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        ASSERT_EQ(byte_popcount_table[value], reference_popcount(&byte, 1)) << "value " << value;
    }
}

}  // namespace
