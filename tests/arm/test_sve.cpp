// SPDX-License-Identifier: BSD-3-Clause
// The SVE kernels at every vector length this process may take, switched with prctl, which
// Linux (and qemu-user) honour per thread: one process covers what would otherwise take a run
// per vector length. The catalogue suites run them at the process's own length only.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "guarded.h"
#include "kernel_suite.h"
#include "reference.h"
#include "registry/registry.h"

namespace {

using crcpop::KernelEntry;
using crcpop::cpu::Extension;

std::vector<const KernelEntry*> sve_entries() {
    std::vector<const KernelEntry*> out;
    for (const KernelEntry& e : crcpop::measured_kernels()) {
        if (e.needs & crcpop::cpu::set_of(Extension::sve)) out.push_back(&e);
    }
    return out;
}

// Restores the process's vector length when the test ends, however it ends.
class VectorLength {
public:
    VectorLength() : before_(prctl(PR_SVE_GET_VL)) {}
    ~VectorLength() {
        if (before_ >= 0) prctl(PR_SVE_SET_VL, before_ & PR_SVE_VL_LEN_MASK);
    }
    bool known() const { return before_ >= 0; }
    // Sets n bytes; false when the processor cannot take that length.
    static bool set(int n) {
        const int got = prctl(PR_SVE_SET_VL, n);
        return got >= 0 && (got & PR_SVE_VL_LEN_MASK) == n;
    }

private:
    int before_;
};

class SveVectorLengths : public CatalogueKernel {};

// Every length up to four of the longest vectors from each of a few offsets, and ranges ending
// at a page that faults, at each vector length; the lengths that ran are printed (and recorded)
// for the processor-model runs to hold to what the model offers.
TEST_P(SveVectorLengths, MatchReferenceAtEachVectorLength) {
    VectorLength restore;
    ASSERT_TRUE(restore.known()) << "PR_SVE_GET_VL failed where HWCAP has SVE";
    const std::uint32_t longest = light_selection() ? 4 * 64 + 17 : 4 * 256 + 17;
    std::vector<std::uint8_t> buffer(64 + longest);
    fill_random(buffer.data(), buffer.size(), 31);
    std::uint8_t* const window = guarded_window();
    fill_random(window, guarded_window_size, 6);
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= longest; ++n) lengths.push_back(n);
    std::string ran;
    for (const int vl : {16, 32, 48, 64, 128, 256}) {
        if (!VectorLength::set(vl)) continue;
        ran += " " + std::to_string(vl);
        ASSERT_TRUE(matches_reference(buffer.data(), {0, 1, 15, 63}, lengths)) << vl << "-byte vectors";
        for (std::uint32_t n = 0; n <= 4u * vl + 1; ++n) {
            const std::uint8_t* const p = window + guarded_window_size - n;
            ASSERT_EQ(run(p, n), reference(p, n)) << vl << "-byte vectors, at the window's end, length " << n;
        }
    }
    RecordProperty("vector_lengths", ran);
    std::printf("%s ran at vector lengths (bytes):%s\n", entry().id, ran.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sve, SveVectorLengths, testing::ValuesIn(sve_entries()), entry_test_name);

}  // namespace
