// SPDX-License-Identifier: BSD-3-Clause
#include "kernel_suite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>

#include "catalogue/extension_names.h"
#include "crc32c/table_region.h"
#include "guarded.h"
#include "reference.h"
#include "registry/registry.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using crcpop::KernelEntry;
using crcpop::Operation;
using crcpop::Reach;
using crcpop::cpu::Extension;
using crcpop::cpu::ExtensionSet;

void crcpop::PrintTo(const KernelEntry* entry, std::ostream* os) { *os << entry->id; }

std::vector<const KernelEntry*> entries_of(Operation op) {
    std::vector<const KernelEntry*> out;
    for (const KernelEntry& e : crcpop::measured_kernels()) {
        if (e.op == op) out.push_back(&e);
    }
    return out;
}

std::string entry_test_name(const testing::TestParamInfo<const KernelEntry*>& info) { return info.param->id; }

std::string extension_names(ExtensionSet set) { return crcpop::extension_names(set, ", ", "nothing"); }

std::string missing_for(ExtensionSet needs, const crcpop::cpu::Features& f) {
    std::string out;
    if (const ExtensionSet cpu = f.missing_in_cpu(needs))
        out = std::string(crcpop::cpu::feature_source) + " lacks " + extension_names(cpu);
    if (const ExtensionSet os = f.missing_os_state(needs)) {
        if (!out.empty()) out += "; ";
        out += "the OS has not enabled the register state of " + extension_names(os);
    }
    return out;
}

std::string missing_here(const char* id) {
    static const crcpop::cpu::Features features = crcpop::cpu::detect();
    const crcpop::KernelEntry* const entry = crcpop::find_measured(id);
    return entry == nullptr ? "no such entry" : missing_for(entry->needs, features);
}

bool light_selection() {
    const char* const value = std::getenv("CRCPOP_TEST_LIGHT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

const std::vector<std::uint32_t>& sweep_offsets() {
    static const std::vector<std::uint32_t> offsets = [] {
        if (light_selection()) return std::vector<std::uint32_t>{0, 1, 5, 14, 31};
        std::vector<std::uint32_t> all(64);
        for (std::uint32_t k = 0; k < 64; ++k) all[k] = k;
        return all;
    }();
    return offsets;
}

namespace {
// A copy's result is the CRC-32C of what it copies.
bool is_crc(Operation op) { return op == Operation::crc32c || op == Operation::copy; }
}  // namespace

RunningReference::RunningReference(Operation op) : op_(op), state_(is_crc(op) ? 0xFFFFFFFFu : 0) {}

void RunningReference::extend(const std::uint8_t* p, std::size_t n) {
    switch (op_) {
        case Operation::crc32c:
        case Operation::copy: state_ = reference_crc32c_register(state_, p, n); break;
        case Operation::popcount: state_ += reference_popcount(p, n); break;
        case Operation::read:
            // The XOR of the 32-bit little-endian words counted from the range's first byte.
            for (std::size_t i = 0; i < n; ++i) state_ ^= std::uint32_t{p[i]} << (8 * ((length_ + i) % 4));
            break;
    }
    length_ += n;
}

std::uint32_t RunningReference::value() const { return is_crc(op_) ? ~state_ : state_; }

std::vector<std::uint32_t> reference_at(Operation op, const std::uint8_t* p,
                                        const std::vector<std::uint32_t>& ascending) {
    std::vector<std::uint32_t> out;
    RunningReference ref(op);
    std::uint32_t done = 0;
    for (const std::uint32_t n : ascending) {
        ref.extend(p + done, n - done);
        done = n;
        out.push_back(ref.value());
    }
    return out;
}

std::vector<std::uint32_t> block_edge_lengths(const KernelEntry& e, std::uint32_t multiples) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < crcpop::max_blocks && e.blocks[i] != 0; ++i) {
        for (std::uint32_t k = 1; k <= multiples; ++k) {
            const std::uint32_t b = k * e.blocks[i];
            out.insert(out.end(), {b - 1, b, b + 1});
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

testing::AssertionResult continues_across_random_cuts(crcpop::RegisterKernel update, std::uint32_t bytes, int trials,
                                                      std::uint32_t seed) {
    std::vector<std::uint8_t> data(bytes);
    fill_random(data.data(), data.size(), seed);
    std::mt19937 gen(seed + 1);
    const auto below = [&gen](std::uint32_t bound) { return static_cast<std::uint32_t>(gen() % bound); };
    for (int trial = 0; trial < trials; ++trial) {
        const std::uint32_t offset = below(64);
        const std::uint32_t n = below(bytes - offset + 1);
        const std::uint8_t* const p = data.data() + offset;
        const std::uint32_t start = static_cast<std::uint32_t>(gen());
        const std::uint32_t expected = reference_crc32c_register(start, p, n);
        if (update(start, p, n) != expected) {
            return testing::AssertionFailure() << "whole, offset " << offset << ", n " << n;
        }
        std::uint32_t cuts[3] = {below(n + 1), below(n + 1), below(n + 1)};
        std::sort(std::begin(cuts), std::end(cuts));
        std::uint32_t crc = start, at = 0;
        for (const std::uint32_t cut : cuts) {
            crc = update(crc, p + at, cut - at);
            at = cut;
        }
        if (update(crc, p + at, n - at) != expected) {
            return testing::AssertionFailure()
                   << "offset " << offset << ", n " << n << ", cuts " << cuts[0] << " " << cuts[1] << " " << cuts[2];
        }
    }
    return testing::AssertionSuccess();
}

void CatalogueKernel::SetUpTestSuite() { prepare_program_state(); }

void CatalogueKernel::SetUp() {
    const std::string missing = missing_for(entry().needs, crcpop::cpu::detect());
    if (!missing.empty()) GTEST_SKIP() << entry().id << " cannot run here: " << missing;
}

namespace {

constexpr std::uint32_t copy_margin = 64;

std::uint8_t canary(std::size_t i) { return static_cast<std::uint8_t>(0xA7 ^ (i * 29)); }

}  // namespace

std::uint32_t CatalogueKernel::run(const std::uint8_t* p, std::uint32_t n) const {
    const KernelEntry& e = entry();
    if (e.op != Operation::copy) return e.kernel(p, n);
    static std::vector<std::uint8_t> scratch;
    scratch.resize(std::max<std::size_t>(scratch.size(), std::size_t{n} + 2 * copy_margin));
    const std::size_t around = std::size_t{n} + 2 * copy_margin;
    for (std::size_t i = 0; i < around; ++i) scratch[i] = canary(i);
    std::uint8_t* const dst = scratch.data() + copy_margin;
    const std::uint32_t crc = ~e.copy_kernel(dst, p, n, 0xFFFFFFFFu);
    if (n != 0 && std::memcmp(dst, p, n) != 0) {
        ADD_FAILURE() << e.id << " copied " << n << " bytes wrongly";
        return ~crc;
    }
    for (std::size_t i = 0; i < around; ++i) {
        if ((i < copy_margin || i >= copy_margin + n) && scratch[i] != canary(i)) {
            ADD_FAILURE() << e.id << " wrote outside its destination of " << n << " bytes, at "
                          << static_cast<long long>(i) - copy_margin;
            return ~crc;
        }
    }
    return crc;
}

std::uint32_t CatalogueKernel::reference(const std::uint8_t* p, std::uint32_t n) const {
    RunningReference ref(entry().op);
    ref.extend(p, n);
    return ref.value();
}

testing::AssertionResult CatalogueKernel::matches_reference(const std::uint8_t* base,
                                                            const std::vector<std::uint32_t>& offsets,
                                                            const std::vector<std::uint32_t>& lengths) const {
    for (const std::uint32_t offset : offsets) {
        const std::uint8_t* const p = base + offset;
        const std::vector<std::uint32_t> want = reference_at(entry().op, p, lengths);
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            const std::uint32_t got = run(p, lengths[i]);
            if (got != want[i]) {
                return testing::AssertionFailure() << "offset " << offset << ", length " << lengths[i] << ": 0x"
                                                   << std::hex << got << " where the reference gives 0x" << want[i];
            }
        }
    }
    return testing::AssertionSuccess();
}

namespace {

std::vector<std::uint32_t> lengths_up_to(std::uint32_t last) {
    std::vector<std::uint32_t> out(last + 1);
    for (std::uint32_t n = 0; n <= last; ++n) out[n] = n;
    return out;
}

// Random bytes with room for a 64-byte alignment, 64 offsets and 64 bytes past the longest
// range, for the masked kernels' loads around their range.
std::vector<std::uint8_t> random_bytes(std::uint32_t longest, std::uint32_t seed) {
    std::vector<std::uint8_t> out(64 + 64 + longest + 64);
    fill_random(out.data(), out.size(), seed);
    return out;
}

// Aligned so that each offset means the same alignment in every run.
const std::uint8_t* aligned64(const std::vector<std::uint8_t>& v) {
    const auto a = reinterpret_cast<std::uintptr_t>(v.data());
    return v.data() + ((64 - a % 64) % 64);
}

}  // namespace

TEST_P(CatalogueKernel, EmptyRangeGivesZero) {
    const std::uint8_t byte = 0xA5;
    EXPECT_EQ(run(&byte, 0), 0u);
}

// Every start alignment against every short length covers each head, body and tail shape.
TEST_P(CatalogueKernel, MatchesReferenceAtEveryOffsetAndShortLength) {
    const std::uint32_t longest = light_selection() ? 300 : 1100;
    const std::vector<std::uint8_t> data = random_bytes(longest, 1);
    ASSERT_TRUE(matches_reference(aligned64(data), sweep_offsets(), lengths_up_to(longest)));
}

// Where the code changes path: one byte short of a block, a block, one byte more, and the
// same for two and three blocks.
TEST_P(CatalogueKernel, MatchesReferenceAroundEveryBlockLength) {
    const std::vector<std::uint32_t> lengths = block_edge_lengths(entry(), light_selection() ? 1 : 3);
    if (lengths.empty()) return;
    const std::vector<std::uint8_t> data = random_bytes(lengths.back(), 5);
    ASSERT_TRUE(matches_reference(aligned64(data), sweep_offsets(), lengths));
}

TEST_P(CatalogueKernel, MatchesReferenceOnLargeRanges) {
    // The report's sample buffer, which the report's own runs use.
    const std::vector<std::uint32_t> sample_lengths =
        light_selection() ? std::vector<std::uint32_t>{4096 + 5, 65537 + 14}
                          : std::vector<std::uint32_t>{4096 + 5, 65536,      65537 + 14,
                                                       262150,   262151 + 8, crcpop::sample_buffer_size - 3};
    const std::vector<std::uint32_t> sample_offsets =
        light_selection() ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{0, 1, 2, 3};
    ASSERT_TRUE(matches_reference(crcpop::sample_buffer, sample_offsets, sample_lengths));
    if (light_selection()) return;
    // A few MiB at offsets drawn at random within a page.
    constexpr std::uint32_t longest = (4u << 20) - 1;
    static std::vector<std::uint8_t> big;
    if (big.empty()) {
        big.resize(64 + 4096 + longest + 64);
        fill_random(big.data(), big.size(), 6);
    }
    std::mt19937 gen(7);
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 3; ++i) offsets.push_back(static_cast<std::uint32_t>(gen() % 4096));
    ASSERT_TRUE(matches_reference(aligned64(big), offsets, {(1u << 20) + 7, (2u << 20) + 4093, longest}));
}

// The range lies flush against an inaccessible page: a read of one byte outside it faults.
// Only for exact reach: the masked kernels' documented reach has tests of its own.
TEST_P(CatalogueKernel, ReadsExactlyItsRangeAtGuardedPageEdges) {
    if (entry().reach != Reach::exact) GTEST_SKIP() << entry().id << " has a masked reach, tested as documented";
    std::uint8_t* const window = guarded_window();
    std::uint8_t* const end = window + guarded_window_size;
    fill_random(window, guarded_window_size, 2);
    std::vector<std::uint32_t> lengths = lengths_up_to(300);
    for (const std::uint32_t n : block_edge_lengths(entry(), 3)) {
        if (n > 300 && n <= guarded_window_size) lengths.push_back(n);
    }
    lengths.push_back(guarded_window_size);
    for (const std::uint32_t n : lengths) {
        ASSERT_EQ(run(window, n), reference(window, n)) << "at the start, length " << n;
        ASSERT_EQ(run(end - n, n), reference(end - n, n)) << "at the end, length " << n;
    }
    // Every alignment of the start against a range that also ends at the edge.
    for (std::uint32_t offset = 0; offset < 64; ++offset) {
        const std::uint32_t n = 200 + offset;
        EXPECT_EQ(run(end - n, n), reference(end - n, n)) << "length " << n;
    }
    for (const std::uint32_t offset : sweep_offsets()) {
        const std::uint32_t n = guarded_window_size - offset;
        EXPECT_EQ(run(window + offset, n), reference(window + offset, n)) << "the whole window from offset " << offset;
    }
    EXPECT_EQ(run(end, 0), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// An aligned over-read never crosses a page, so guard pages cannot see it; the sanitizer can.
// Each range ends flush with the end of a heap block of exactly the bytes up to p + n, and the
// block's bytes below p are poisoned as far as the 8-byte granules allow: down to the granule
// that holds p.
TEST_P(CatalogueKernel, ReadsExactlyItsRangeUnderAddressSanitizer) {
    if (entry().reach != Reach::exact) GTEST_SKIP() << entry().id << " has a masked reach, tested as documented";
    constexpr std::uint32_t longest = 300;
    std::vector<std::uint8_t> source(64 + longest);
    fill_random(source.data(), source.size(), 8);
    for (std::uint32_t offset = 0; offset < 64; ++offset) {
        const std::vector<std::uint32_t> lengths = lengths_up_to(longest);
        const std::vector<std::uint32_t> want = reference_at(entry().op, source.data() + offset, lengths);
        for (const std::uint32_t n : lengths) {
            auto* const block = static_cast<std::uint8_t*>(std::malloc(std::max(offset + n, 1u)));
            ASSERT_NE(block, nullptr);
            std::memcpy(block, source.data(), offset + n);
            ASAN_POISON_MEMORY_REGION(block, offset);
            const std::uint32_t got = run(block + offset, n);
            ASAN_UNPOISON_MEMORY_REGION(block, offset);
            std::free(block);
            ASSERT_EQ(got, want[n]) << "offset " << offset << ", length " << n;
        }
    }
}
#endif

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CatalogueKernel);
