// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel_suite.h"

namespace {

using crcpop::Operation;

// The tests every operation shares, over every read-ceiling entry of the catalogue.
INSTANTIATE_TEST_SUITE_P(Read, CatalogueKernel, testing::ValuesIn(entries_of(Operation::read)), entry_test_name);

// The reference itself, on words worked out by hand: a read entry returns the XOR of its
// range's 32-bit little-endian words counted from p, the last partial word padded with zeros.
TEST(ReadReference, XorsLittleEndianWordsFromTheFirstByte) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x60, 0x70, 0x80, 0x09};
    const struct {
        std::uint32_t n, want;
    } cases[] = {{0, 0}, {1, 0x00000001}, {4, 0x04030201}, {5, 0x04030204}, {8, 0x84736204}, {9, 0x8473620D}};
    for (const auto& c : cases) {
        RunningReference whole(Operation::read);
        whole.extend(bytes, c.n);
        EXPECT_EQ(whole.value(), c.want) << "length " << c.n;
        // Given piece by piece, a word split across pieces still counts from the first byte.
        if (c.n >= 3) {
            EXPECT_EQ(reference_at(Operation::read, bytes, {1, 3, c.n}).back(), c.want) << "length " << c.n;
        }
    }
    EXPECT_EQ(reference_at(Operation::read, bytes + 1, {4})[0], 0x05040302u) << "from the second byte";
}

}  // namespace
