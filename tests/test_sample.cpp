// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "reference.h"
#include "report/sample.h"

namespace {

// The report's own fill, over a buffer cleared first: what the report times on.
void fill_as_the_report_does() {
    // Clearing comes after the preparation, so the bytes the tests then see are the work of
    // fill_sample_buffer and not left from before.
    prepare_program_state();
    std::memset(crcpop::sample_buffer, 0, crcpop::sample_buffer_size);
    fill_sample_buffer();
}

TEST(SampleBuffer, OpensWithTheSeededSequence) {
    fill_as_the_report_does();
    // Worked out by hand from x = 0x78251344, x = x * 214013 + 2531011, byte = bits 16-23.
    const std::uint8_t first[16] = {0xA1, 0x38, 0x7D, 0x01, 0x31, 0x5A, 0xE6, 0x9B,
                                    0x1E, 0xA3, 0x15, 0x30, 0x3E, 0xE6, 0xA3, 0xBE};
    // The first step gives x = 0xAAA174F7, whose bits 16-23 are 0xA1.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(crcpop::sample_buffer[i], first[i]) << "byte " << i;
}

TEST(SampleBuffer, EveryByteFollowsTheGenerator) {
    fill_as_the_report_does();
    // The generator in 64-bit arithmetic with an explicit modulus and the 15-bit output.
    std::uint64_t x = 2015695684u;
    // Counted rather than asserted per byte, so a wrong fill gives one failure with its extent.
    std::uint32_t mismatches = 0;
    for (std::uint32_t i = 0; i < crcpop::sample_buffer_size; ++i) {
        // With x below 2^32 and the multiplier below 2^18, the product stays below 2^50 and cannot
        // wrap before the modulus.
        x = (x * 214013u + 2531011u) % 4294967296u;
        const std::uint32_t output = static_cast<std::uint32_t>(x >> 16) & 0x7FFFu;
        mismatches += crcpop::sample_buffer[i] != (output & 0xFFu);
    }
    EXPECT_EQ(mismatches, 0u);
}

// Holds only if each fill starts again from the seed; a generator carrying on from the last fill
// would leave other bytes.
TEST(SampleBuffer, RefillGivesTheSameBytes) {
    prepare_program_state();
    const std::uint32_t before = reference_crc32c(crcpop::sample_buffer, crcpop::sample_buffer_size);
    fill_sample_buffer();
    EXPECT_EQ(reference_crc32c(crcpop::sample_buffer, crcpop::sample_buffer_size), before);
}

TEST(TableRegion, TablesFlankTheBufferWithNoGaps) {
    const auto address = [](const void* q) { return reinterpret_cast<std::uintptr_t>(q); };
    // At 8 past a 16-byte boundary, the report's ranges, which start at byte 1, begin at 9 past
    // one.
    EXPECT_EQ(address(crcpop::sample_buffer) % 16, 8u);
    EXPECT_EQ(address(&crcpop::crc_table[256]), address(&crcpop::sample_buffer[0]));
    EXPECT_EQ(address(&crcpop::sample_buffer[crcpop::sample_buffer_size]), address(&crcpop::slicing_tables[0][0]));
    EXPECT_EQ(address(&crcpop::table_region), address(&crcpop::crc_table[0]));
}

TEST(SizeColumns, EveryRangeFitsTheBufferFromByteOne) {
    const std::uint32_t expected[7] = {250, 1025, 4103, 16384, 65537, 262151, 1048576};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(size_columns[i], expected[i]);
        // Start plus length: the last column gives 1 + 1048575 = 1048576, the least size the
        // buffer may have.
        EXPECT_LE(1 + (size_columns[i] - 1), crcpop::sample_buffer_size);
    }
}

}  // namespace
