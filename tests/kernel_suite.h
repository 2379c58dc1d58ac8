// SPDX-License-Identifier: BSD-3-Clause
// What every kernel suite shares: the catalogue's entries as test parameters, the skip of an
// entry this processor cannot run, the independent reference per operation, and the lighter
// selection the processor models run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace crcpop {
// Test names and failure messages show an entry by its id.
void PrintTo(const KernelEntry* entry, std::ostream* os);
}  // namespace crcpop

// The catalogue's entries of one operation, in catalogue order.
std::vector<const crcpop::KernelEntry*> entries_of(crcpop::Operation op);

// The entry's id, as the last part of each test's name.
std::string entry_test_name(const testing::TestParamInfo<const crcpop::KernelEntry*>& info);

// Empty when the processor can run what `needs` asks for; otherwise each missing extension,
// told apart by whether CPUID (on Arm, the HWCAP words) lacks it or the OS has not enabled its
// register state.
std::string missing_for(crcpop::cpu::ExtensionSet needs, const crcpop::cpu::Features& features);

// The same for the catalogue entry `id` on this processor; "no such entry" when the build has none.
std::string missing_here(const char* id);

// The extensions' names, ", " between them; "nothing" for none.
std::string extension_names(crcpop::cpu::ExtensionSet set);

// Set when CRCPOP_TEST_LIGHT is set and not "0": under the slow processor models the suites
// run fewer lengths and offsets of the same tests (every kernel still runs).
bool light_selection();

// Start offsets of the sweeps: 0 to 63, or a few of them in the light selection.
const std::vector<std::uint32_t>& sweep_offsets();

// The independent reference of an operation, over a range given piece by piece, so that the
// results for every prefix of a range come from one pass.
class RunningReference {
public:
    explicit RunningReference(crcpop::Operation op);
    void extend(const std::uint8_t* p, std::size_t n);
    std::uint32_t value() const;

private:
    crcpop::Operation op_;
    std::uint32_t state_;
    std::uint64_t length_ = 0;
};

// The reference results of the ranges at p with each of the ascending lengths.
std::vector<std::uint32_t> reference_at(crcpop::Operation op, const std::uint8_t* p,
                                        const std::vector<std::uint32_t>& ascending_lengths);

// b - 1, b and b + 1 for each multiple b = k * block (k up to `multiples`) of the entry's
// block lengths, ascending and without repeats.
std::vector<std::uint32_t> block_edge_lengths(const crcpop::KernelEntry& entry, std::uint32_t multiples);

// A CRC register form continued over ranges cut at three random points, from a random
// register, against the whole range's register one bit at a time: `trials` ranges at offsets
// 0 to 63 of a buffer of `bytes` random bytes, of any length that fits. `seed` fixes them.
testing::AssertionResult continues_across_random_cuts(crcpop::RegisterKernel update, std::uint32_t bytes, int trials,
                                                      std::uint32_t seed);

// Every suite's fixture: the parameter is a catalogue entry, skipped with the reason where this
// processor cannot run it. Suites of one operation derive from it; the tests every operation
// shares (kernel_suite.cpp) are instantiated per operation beside them.
class CatalogueKernel : public testing::TestWithParam<const crcpop::KernelEntry*> {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    const crcpop::KernelEntry& entry() const { return *GetParam(); }
    // The entry's result over [p, p + n). A copy's is the CRC-32C of what it copied into a
    // scratch destination, which is held to the source and to its untouched surroundings (a
    // failure is added there, and the result made wrong).
    std::uint32_t run(const std::uint8_t* p, std::uint32_t n) const;
    std::uint32_t reference(const std::uint8_t* p, std::uint32_t n) const;
    // For each offset, the kernel on [base + offset, + n) for each ascending length, against the
    // reference; the first mismatch fails.
    testing::AssertionResult matches_reference(const std::uint8_t* base, const std::vector<std::uint32_t>& offsets,
                                               const std::vector<std::uint32_t>& ascending_lengths) const;
};
