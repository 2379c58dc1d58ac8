// SPDX-License-Identifier: BSD-3-Clause
// The CRC32-instruction kernels beyond the report: the three-way kernel's join constants, by
// their effect, and the register forms continued across calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "crc32c/x86/crc32c_fast.h"
#include "kernel_suite.h"
#include "probes.h"
#include "reference.h"

namespace {

constexpr std::uint32_t registers[] = {0x00000001u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xE3069283u};

// Each join moves a register over the bytes after the first stretch (2 stretches), after the
// second (1), or, for the register the block started from, over the whole block (3). For every
// stretch the kernel uses, the code's constant, through the code's multiply and CRC32 fold, must
// do what stepping the register over that many zero bytes does.
TEST(Crc32cHw3wayJoin, MovesRegisterOverZeroBytes) {
    const std::string missing = missing_here("crc32c_hw_3way");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::uint8_t> zeros(3 * crcpop::crc32c_hw_3way_stretches[0]);
    for (std::uint32_t stretch : crcpop::crc32c_hw_3way_stretches) {
        for (unsigned later = 1; later <= 3; ++later) {
            const std::uint32_t m = later * stretch;
            for (std::uint32_t r : registers) {
                EXPECT_EQ(probe::crc32c_hw_3way_shift(r, stretch, later), reference_crc32c_register(r, zeros.data(), m))
                    << "stretch " << stretch << ", over " << m << " bytes, from " << std::hex << r;
            }
        }
    }
}

struct RegisterCase {
    const char* name;
    crcpop::RegisterKernel update;
    const char* id;
};

const RegisterCase register_kernels[] = {
#if defined(__x86_64__)
    {"hw64", crcpop::crc32c_hw64_update, "crc32c_hw64"},
#endif
    {"hw_3way", crcpop::crc32c_hw_3way_update, "crc32c_hw_3way"},
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class Crc32cRegisterForm : public testing::TestWithParam<RegisterCase> {
protected:
    void SetUp() override {
        const std::string missing = missing_here(GetParam().id);
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

// A CRC continued over a range cut at random points, from a random register, equals the whole
// range's register, for ranges that run through every block length and start at any offset.
TEST_P(Crc32cRegisterForm, ContinuesAcrossRandomSplits) {
    const std::uint32_t longest = 3 * crcpop::crc32c_hw_3way_stretches[0];
    EXPECT_TRUE(continues_across_random_cuts(GetParam().update, 2 * longest + 256, 300, 11));
}

INSTANTIATE_TEST_SUITE_P(Kernels, Crc32cRegisterForm, testing::ValuesIn(register_kernels),
                         [](const testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

}  // namespace
