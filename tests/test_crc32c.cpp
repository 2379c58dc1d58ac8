#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "crc32c/crc32c.h"
#include "driver/platform.h"
#include "driver/sample.h"
#include "guarded.h"
#include "reference.h"

namespace {

constexpr std::uint32_t sse42_bit = 1u << 20;

struct CrcKernelCase {
    const char* name;
    Kernel kernel;
    std::uint32_t needs_bits;  // CPUID leaf 1 ECX bits the kernel's instructions need
};

const CrcKernelCase crc_kernels[] = {
    {"bytewise", crc32c_bytewise, 0},
    {"wordwise", crc32c_wordwise, 0},
    {"slicing_by_4", crc32c_slicing_by_4, 0},
    {"slicing_by_8", crc32c_slicing_by_8, 0},
    {"hw", crc32c_hw, sse42_bit},
    {"hw_unrolled", crc32c_hw_unrolled, sse42_bit},
};

void PrintTo(const CrcKernelCase& c, std::ostream* os) { *os << c.name; }

class CrcKernel : public testing::TestWithParam<CrcKernelCase> {
protected:
    static void SetUpTestSuite() { prepare_program_state(); }
    void SetUp() override {
        const std::uint32_t needs = GetParam().needs_bits;
        if ((read_cpu_feature_bits() & needs) != needs) GTEST_SKIP() << "this processor lacks SSE4.2";
    }
    std::uint32_t run(const std::uint8_t* p, std::uint32_t n) const { return GetParam().kernel(p, n); }
};

// RFC 3720, appendix B.4, and the customary check value.
TEST_P(CrcKernel, MatchesPublishedVectors) {
    alignas(16) std::uint8_t data[64 + 16];
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
        std::uint8_t* const p = data + offset;
        std::memset(p, 0x00, 32);
        EXPECT_EQ(run(p, 32), 0x8A9136AAu) << "zeros, offset " << offset;
        std::memset(p, 0xFF, 32);
        EXPECT_EQ(run(p, 32), 0x62A8AB43u) << "ones, offset " << offset;
        for (int i = 0; i < 32; ++i) p[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(run(p, 32), 0x46DD794Eu) << "ascending, offset " << offset;
        for (int i = 0; i < 32; ++i) p[i] = static_cast<std::uint8_t>(31 - i);
        EXPECT_EQ(run(p, 32), 0x113FDB5Cu) << "descending, offset " << offset;
        std::memset(p, 0, 48);
        p[0] = 0x01; p[1] = 0xC0; p[16] = 0x14; p[22] = 0x04;
        p[27] = 0x14; p[31] = 0x18; p[32] = 0x28; p[40] = 0x02;
        EXPECT_EQ(run(p, 48), 0xD9963A56u) << "iSCSI PDU, offset " << offset;
        std::memcpy(p, "123456789", 9);
        EXPECT_EQ(run(p, 9), 0xE3069283u) << "check value, offset " << offset;
    }
}

TEST_P(CrcKernel, EmptyRangeGivesZero) {
    const std::uint8_t byte = 0xA5;
    EXPECT_EQ(run(&byte, 0), 0u);
}

// Every start alignment against every short length covers each head, body and tail shape.
TEST_P(CrcKernel, MatchesBitwiseReferenceAtEveryAlignmentAndShortLength) {
    alignas(16) static std::uint8_t data[16 + 320];
    fill_random(data, sizeof data, 1);
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
        for (std::uint32_t n = 0; n <= 300; ++n) {
            ASSERT_EQ(run(data + offset, n), reference_crc32c(data + offset, n))
                << "offset " << offset << ", length " << n;
        }
    }
}

TEST_P(CrcKernel, MatchesBitwiseReferenceOnLargeRanges) {
    prepare_program_state();
    const std::uint32_t lengths[] = {4096 + 5, 65536, 65537 + 14, 262150, 262151 + 8, sample_buffer_size - 3};
    for (const std::uint32_t n : lengths) {
        for (std::uint32_t offset : {0u, 1u, 2u, 3u}) {
            ASSERT_EQ(run(sample_buffer + offset, n), reference_crc32c(sample_buffer + offset, n))
                << "offset " << offset << ", length " << n;
        }
    }
}

// The range lies flush against an inaccessible page: a read of one byte outside it faults.
TEST_P(CrcKernel, ReadsExactlyItsRange) {
    std::uint8_t* const window = guarded_window();
    std::uint8_t* const end = window + guarded_window_size;
    fill_random(window, guarded_window_size, 2);
    for (std::uint32_t n = 0; n <= 80; ++n) {
        EXPECT_EQ(run(window, n), reference_crc32c(window, n)) << "at the start, length " << n;
        EXPECT_EQ(run(end - n, n), reference_crc32c(end - n, n)) << "at the end, length " << n;
    }
    // Every alignment of the start against a range that also ends at the edge.
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
        const std::uint32_t n = 200 + offset;
        EXPECT_EQ(run(end - n, n), reference_crc32c(end - n, n)) << "length " << n;
    }
    EXPECT_EQ(run(end, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, CrcKernel, testing::ValuesIn(crc_kernels),
                         [](const testing::TestParamInfo<CrcKernelCase>& info) { return std::string(info.param.name); });

TEST(CrcTable, HoldsTheReflectedPolynomialSteps) {
    prepare_program_state();
    EXPECT_EQ(crc_table[0], 0u);
    EXPECT_EQ(crc_table[128], 0x82F63B78u);
    // Entry n is the register n after eight single-bit steps.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        ASSERT_EQ(crc_table[n], crc) << "entry " << n;
    }
}

// Table k, entry n: the bare register after byte n and then k zero bytes, from zero.
std::uint32_t derived_slicing_entry(int k, std::uint32_t n) {
    std::uint8_t bytes[8] = {};
    bytes[0] = static_cast<std::uint8_t>(n);
    return reference_crc32c_register(0, bytes, 1 + k);
}

void expect_slicing_tables_derived() {
    for (int k = 0; k < 8; ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            ASSERT_EQ(slicing_tables[k][n], derived_slicing_entry(k, n)) << "table " << k << ", entry " << n;
        }
    }
}

TEST(SlicingTables, HoldTheKnownEntries) {
    prepare_program_state();
    const std::uint32_t entry_1[8] = {0xF26B8303u, 0x13A29877u, 0xA541927Eu, 0xDD45AAB8u,
                                      0x38116FACu, 0xEF306B19u, 0x68032CC8u, 0x493C7D27u};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(slicing_tables[k][0], 0u) << "table " << k;
        EXPECT_EQ(slicing_tables[k][1], entry_1[k]) << "table " << k;
    }
    EXPECT_EQ(slicing_tables[0][128], 0x82F63B78u);
    for (std::uint32_t n = 0; n < 256; ++n) ASSERT_EQ(slicing_tables[0][n], crc_table[n]) << "entry " << n;
}

TEST(SlicingTables, EachEntryIsOneByteFollowedByZeroBytes) {
    prepare_program_state();
    expect_slicing_tables_derived();
}

// The builder computes table 0 itself: with crc_table still zero it must give the same tables.
TEST(SlicingTables, BuildDoesNotDependOnTheCrcTable) {
    prepare_program_state();
    std::memset(crc_table, 0, sizeof crc_table);
    std::memset(slicing_tables, 0, sizeof slicing_tables);
    build_slicing_tables();
    build_crc_table();
    expect_slicing_tables_derived();
}

}  // namespace
