// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crc32c/crc32c.h"
#include "kernel_suite.h"
#include "reference.h"
#include "report/sample.h"

namespace {

using crcpop::Operation;

// The tests every operation shares, over every CRC-32C entry of the catalogue.
INSTANTIATE_TEST_SUITE_P(Crc32c, CatalogueKernel, testing::ValuesIn(entries_of(Operation::crc32c)), entry_test_name);

class CrcKernel : public CatalogueKernel {};

// RFC 3720, appendix B.4, and the customary check value.
TEST_P(CrcKernel, MatchesPublishedVectors) {
    alignas(64) std::uint8_t data[64 + 64];
    for (const std::uint32_t offset : sweep_offsets()) {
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
        p[0] = 0x01;
        p[1] = 0xC0;
        p[16] = 0x14;
        p[22] = 0x04;
        p[27] = 0x14;
        p[31] = 0x18;
        p[32] = 0x28;
        p[40] = 0x02;
        EXPECT_EQ(run(p, 48), 0xD9963A56u) << "iSCSI PDU, offset " << offset;
        std::memcpy(p, "123456789", 9);
        EXPECT_EQ(run(p, 9), 0xE3069283u) << "check value, offset " << offset;
    }
}

// The register form carries a CRC across calls: from any register, over any split of a range,
// it gives the bare register a bit-at-a-time step gives, and the plain kernel is its
// complemented form from all ones.
TEST_P(CrcKernel, RegisterFormContinuesAcrossSplits) {
    const crcpop::RegisterKernel step = entry().register_kernel;
    if (step == nullptr) GTEST_SKIP() << entry().id << " has no register form";
    std::vector<std::uint32_t> lengths = {0, 1, 7, 64, 300, 1100, 4096 + 5};
    for (const std::uint32_t n : block_edge_lengths(entry(), 2)) lengths.push_back(n);
    std::vector<std::uint8_t> data(64 + *std::max_element(lengths.begin(), lengths.end()));
    fill_random(data.data(), data.size(), 9);
    std::mt19937 gen(10);
    for (const std::uint32_t n : lengths) {
        const std::uint8_t* const p = data.data() + gen() % 64;
        const std::uint32_t crc = static_cast<std::uint32_t>(gen());
        const std::uint32_t split = n == 0 ? 0 : static_cast<std::uint32_t>(gen() % (n + 1));
        const std::uint32_t whole = reference_crc32c_register(crc, p, n);
        EXPECT_EQ(step(crc, p, n), whole) << "length " << n;
        EXPECT_EQ(step(step(crc, p, split), p + split, n - split), whole) << "length " << n << " split at " << split;
        EXPECT_EQ(~step(0xFFFFFFFFu, p, n), run(p, n)) << "length " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Crc32c, CrcKernel, testing::ValuesIn(entries_of(Operation::crc32c)), entry_test_name);

TEST(CrcTable, HoldsTheReflectedPolynomialSteps) {
    prepare_program_state();
    EXPECT_EQ(crcpop::crc_table[0], 0u);
    EXPECT_EQ(crcpop::crc_table[128], 0x82F63B78u);
    // Entry n is the register n after eight single-bit steps.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        ASSERT_EQ(crcpop::crc_table[n], crc) << "entry " << n;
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
            ASSERT_EQ(crcpop::slicing_tables[k][n], derived_slicing_entry(k, n)) << "table " << k << ", entry " << n;
        }
    }
}

TEST(SlicingTables, HoldTheKnownEntries) {
    prepare_program_state();
    const std::uint32_t entry_1[8] = {0xF26B8303u, 0x13A29877u, 0xA541927Eu, 0xDD45AAB8u,
                                      0x38116FACu, 0xEF306B19u, 0x68032CC8u, 0x493C7D27u};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(crcpop::slicing_tables[k][0], 0u) << "table " << k;
        EXPECT_EQ(crcpop::slicing_tables[k][1], entry_1[k]) << "table " << k;
    }
    EXPECT_EQ(crcpop::slicing_tables[0][128], 0x82F63B78u);
    for (std::uint32_t n = 0; n < 256; ++n)
        ASSERT_EQ(crcpop::slicing_tables[0][n], crcpop::crc_table[n]) << "entry " << n;
}

TEST(SlicingTables, EachEntryIsOneByteFollowedByZeroBytes) {
    prepare_program_state();
    expect_slicing_tables_derived();
}

// The builder computes table 0 itself: with crc_table still zero it must give the same tables.
TEST(SlicingTables, BuildDoesNotDependOnTheCrcTable) {
    prepare_program_state();
    std::memset(crcpop::crc_table, 0, sizeof crcpop::crc_table);
    std::memset(crcpop::slicing_tables, 0, sizeof crcpop::slicing_tables);
    crcpop::build_slicing_tables();
    crcpop::build_crc_table();
    expect_slicing_tables_derived();
}

}  // namespace
