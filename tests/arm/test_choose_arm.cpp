// SPDX-License-Identifier: BSD-3-Clause
// The library's choice on 64-bit Arm for processors this one need not be: each processor's
// HWCAP words (those the decoder's tests use), decoded, and the kernel lib::choose gives at each
// side of every threshold of the table, against the choices written out here by size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "choice_suite.h"
#include "hwcap_words.h"
#include "lib/choose.h"

namespace {

using crcpop::Operation;
using crcpop::cpu::HwcapWords;
using namespace hwcap_words;

constexpr std::size_t KiB = 1024;

using ArmCase = ChoiceCase<HwcapWords>;

// Each threshold of the table: its two sides are probed, with 0 and the largest size.
const std::vector<std::size_t> crc32c_edges = {64, 256, 4 * KiB};
const std::vector<std::size_t> popcount_edges = {16, 256};
const std::vector<std::size_t> copy_edges = {};

const std::vector<std::size_t>& edges_of(Operation op) {
    return op == Operation::crc32c ? crc32c_edges : op == Operation::popcount ? popcount_edges : copy_edges;
}

std::vector<ArmCase> cases() {
    const Operation crc = Operation::crc32c, pop = Operation::popcount, copy = Operation::copy;
    const std::vector<Stretch> copy_memcpy = {{0, "memcpy"}};
    const std::vector<Stretch> crc_n1 = {{0, "crc32c_arm_crc"}, {4 * KiB, "crc32c_arm_fused"}};
    const std::vector<Stretch> crc_sha3 = {{0, "crc32c_arm_crc"}, {256, "crc32c_arm_pmull_eor3"}};
    const std::vector<Stretch> pop_neon = {{0, "popcount_table"}, {16, "popcount_neon"}};
    const std::vector<Stretch> pop_sve = {{0, "popcount_table"}, {16, "popcount_neon"}, {256, "popcount_sve"}};
    // A core with Advanced SIMD alone, and one with PMULL but no CRC32 instructions.
    const HwcapWords bare = {hwcap::fp | hwcap::asimd, 0, 0};
    const HwcapWords pmull_only = {hwcap::fp | hwcap::asimd | hwcap::aes | hwcap::pmull, 0, 0};
    return {
        {"CortexA53", cortex_a53(), crc, nullptr, crc_n1},
        {"CortexA53", cortex_a53(), pop, nullptr, pop_neon},
        {"NeoverseN1", neoverse_n1(), crc, nullptr, crc_n1},
        {"NeoverseN1", neoverse_n1(), pop, nullptr, pop_neon},
        {"A64fx", a64fx(), crc, nullptr, crc_n1},
        {"A64fx", a64fx(), pop, nullptr, pop_sve},
        {"Max", max(), crc, nullptr, crc_sha3},
        {"Max", max(), pop, nullptr, pop_sve},
        {"MaxSveOff", max_sve_off(), crc, nullptr, crc_sha3},
        {"MaxSveOff", max_sve_off(), pop, nullptr, pop_neon},
        {"AdvancedSimdOnly", bare, crc, nullptr, {{0, "crc32c_slicing_by_8_const"}}},
        {"AdvancedSimdOnly", bare, pop, nullptr, pop_neon},
        {"PmullWithoutCrc32", pmull_only, crc, nullptr, {{0, "crc32c_slicing_by_8_const"}, {64, "crc32c_arm_pmull"}}},
        // A forced kernel that runs here serves every size; any other value changes nothing.
        {"NeoverseN1ForcedPmull", neoverse_n1(), crc, "crc32c_arm_pmull", {{0, "crc32c_arm_pmull"}}},
        {"MaxForcedTable", max(), pop, "popcount_table", {{0, "popcount_table"}}},
        {"NeoverseN1ForcedEor3NotRunnable", neoverse_n1(), crc, "crc32c_arm_pmull_eor3", crc_n1},
        {"NeoverseN1ForcedSveNotRunnable", neoverse_n1(), pop, "popcount_sve", pop_neon},
        {"MaxForcedNotServable", max(), crc, "crc32c_arm_3way", crc_sha3},
        {"MaxForcedOtherOperation", max(), crc, "popcount_neon", crc_sha3},
        {"MaxForcedUnknownId", max(), pop, "popcount_nean", pop_sve},
        {"MaxForcedEmpty", max(), pop, "", pop_sve},
        // The copy: memcpy, then the CRC-32C, on every core; a CRC-32C kernel forced for it
        // changes nothing.
        {"AdvancedSimdOnly", bare, copy, nullptr, copy_memcpy},
        {"Max", max(), copy, nullptr, copy_memcpy},
        {"MaxForcedMemcpy", max(), copy, "memcpy", copy_memcpy},
        {"MaxForcedOtherOperation", max(), copy, "crc32c_arm_crc", copy_memcpy},
    };
}

class ArmChoice : public testing::TestWithParam<ArmCase> {};

TEST_P(ArmChoice, IsTheKernelWrittenForEachSideOfEveryThreshold) {
    expect_choices(GetParam(), edges_of(GetParam().op));
}

INSTANTIATE_TEST_SUITE_P(Processors, ArmChoice, testing::ValuesIn(cases()), case_name<HwcapWords>);

TEST(ArmChoice, HasNoneForTheReadCeiling) {
    EXPECT_EQ(crcpop::lib::choose(Operation::read, crcpop::cpu::decode(max()), 64, nullptr), nullptr);
}

}  // namespace
