// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "kernel_suite.h"
#include "registry/registry.h"

namespace {

using crcpop::KernelEntry;
using crcpop::Operation;
using crcpop::Reach;

// What the tests, the tools and the library rely on in every entry, present and future.
TEST(Catalogue, EntriesAreWellFormed) {
    std::set<std::string> ids;
    for (const KernelEntry& e : crcpop::measured_kernels()) {
        SCOPED_TRACE(e.id);
        EXPECT_TRUE(ids.insert(e.id).second) << "a second entry with this id";
        EXPECT_EQ(crcpop::find_measured(e.id), &e);
        // A copy has its own form and no other; every other entry has a Kernel.
        if (e.op == Operation::copy) {
            EXPECT_EQ(e.kernel, nullptr);
            EXPECT_NE(e.copy_kernel, nullptr);
        } else {
            EXPECT_NE(e.kernel, nullptr);
            EXPECT_EQ(e.copy_kernel, nullptr);
            EXPECT_FALSE(e.copy_alone);
        }
        ASSERT_NE(e.method, nullptr);
        EXPECT_STRNE(e.method, "");
        // Our kernels are named by operation, then method.
        if (e.owner == crcpop::Owner::ours) {
            EXPECT_EQ(std::string(e.id).rfind(std::string(crcpop::operation_name(e.op)) + "_", 0), 0u);
        }
        EXPECT_EQ(e.needs >> static_cast<unsigned>(crcpop::cpu::Extension::count), 0u);
        EXPECT_EQ(e.reach == Reach::exact, e.reach_unit == 1);
        EXPECT_TRUE(e.reach_unit >= 1 && (e.reach_unit & (e.reach_unit - 1)) == 0) << "unit " << e.reach_unit;
        // Block lengths ascend and end with a 0 inside the array.
        int count = 0;
        while (count < crcpop::max_blocks && e.blocks[count] != 0) ++count;
        EXPECT_LT(count, crcpop::max_blocks) << "the block list has no 0 at its end";
        for (int i = count; i < crcpop::max_blocks; ++i) EXPECT_EQ(e.blocks[i], 0u) << "after the 0";
        for (int i = 1; i < count; ++i) EXPECT_LT(e.blocks[i - 1], e.blocks[i]);
        if (e.register_kernel != nullptr) {
            EXPECT_EQ(e.op, Operation::crc32c);
        }
        if (e.wide_kernel != nullptr) {
            EXPECT_EQ(e.op, Operation::popcount);
        }
        if (e.servable) {
            EXPECT_EQ(e.owner, crcpop::Owner::ours);
            EXPECT_EQ(e.reach, Reach::exact);
            EXPECT_NE(e.op, Operation::read);
            if (e.op == Operation::crc32c) {
                EXPECT_NE(e.register_kernel, nullptr);
            }
            EXPECT_FALSE(e.copy_alone);
            if (e.op == Operation::popcount) {
                EXPECT_NE(e.wide_kernel, nullptr);
            }
        }
    }
    EXPECT_EQ(crcpop::find_measured("no_such_kernel"), nullptr);
}

// One line per entry: whether this processor runs it, and if not what is missing. The model
// runs of scripts/test.sh hold these lines to each model's CPUID (or HWCAP) words and to the
// outcomes of the entry's tests.
TEST(Catalogue, SaysWhichEntriesThisProcessorRuns) {
    const crcpop::cpu::Features f = crcpop::cpu::detect();
#if defined(__aarch64__)
    std::printf("processor: %s; usable: %s\n", f.brand, extension_names(f.usable).c_str());
    std::printf("facts: hwcap %016llx hwcap2 %016llx\n", static_cast<unsigned long long>(f.hwcap),
                static_cast<unsigned long long>(f.hwcap2));
#else
    std::printf("processor: %s, %s; usable: %s\n", f.vendor, f.brand[0] ? f.brand : "(no brand string)",
                extension_names(f.usable).c_str());
    std::printf("facts: osxsave %d rdtscp %d invariant_tsc %d hypervisor %d\n", f.osxsave, f.rdtscp, f.invariant_tsc,
                f.hypervisor);
#endif
    for (const KernelEntry& e : crcpop::measured_kernels()) {
        const std::string missing = missing_for(e.needs, f);
        EXPECT_EQ(missing.empty(), f.can_run(e.needs)) << e.id;
        std::printf("kernel %s needs %s: %s\n", e.id, extension_names(e.needs).c_str(),
                    missing.empty() ? "runs" : ("skipped, " + missing).c_str());
    }
}

}  // namespace
