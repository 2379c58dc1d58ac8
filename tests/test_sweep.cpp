// The sweep's pure parts: the glob matcher, the list grammar, the order statistics and the
// running references, each against values worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "measured/measured.h"
#include "reference.h"
#include "sweep/glob.h"
#include "sweep/options.h"
#include "sweep/reference.h"
#include "sweep/runner.h"
#include "sweep/statistics.h"
#include "sweep/verify.h"

namespace {

using namespace crcpop::sweep;

TEST(SweepGlob, MatchesWholeIdsOnly) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"crc32c_hw", "crc32c_hw", true},         {"crc32c_hw", "crc32c_hw_unrolled", false},
        {"crc32c_hw*", "crc32c_hw_unrolled", true}, {"*hw*", "popcount_hw_aligned", true},
        {"*", "", true},                          {"", "", true},
        {"", "x", false},                         {"?", "", false},
        {"popcount_?se?", "popcount_sse2", true},   {"popcount_?se?", "popcount_ssse3", false},
        {"*_by_?", "crc32c_slicing_by_8", true},    {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},               {"**x", "x", true},
        {"*a", "aaaa", true},                     {"crc*", "popcount_hw", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(SweepLists, SizesExpandAndSort) {
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(parse_sizes("16..64M").size(), 23u);
    EXPECT_EQ(parse_sizes("16..64M").back(), 64u << 20);
    EXPECT_EQ(parse_sizes("1k,2K,1m,2M..2m"), (V{1024, 2048, 1u << 20, 2u << 20}));
    EXPECT_EQ(parse_sizes("3..20"), (V{3, 6, 12}));  // up to B, not past it
    EXPECT_EQ(parse_sizes("5..5"), V{5});
    EXPECT_EQ(parse_sizes("4096,1,256M"), (V{1, 4096, 256u << 20}));
    EXPECT_EQ(parse_offsets("9,0,4095"), (V{0, 9, 4095}));
}

TEST(SweepLists, BadItemsNameThemselves) {
    const char* sizes[] = {"", "1,", ",1", "0", "257M", "1G", "4x", "K", "-1", "1..", "..4", "8..4", "1..2..4",
                           "99999999999999999999", "1K,1024", "1..4,2", " 1"};
    for (const char* s : sizes) {
        try {
            parse_sizes(s);
            ADD_FAILURE() << "accepted --sizes " << s;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("--sizes '"), std::string::npos) << e.what();
        }
    }
    for (const char* s : {"4096", "1,1", "a", "", "1,,2", "-0"}) {
        EXPECT_THROW(parse_offsets(s), UsageError) << s;
    }
}

TEST(SweepStatistics, QuantilesInterpolateAndSpreadIsRelative) {
    const Summary s = summarize({5, 1, 4, 2, 3});
    EXPECT_DOUBLE_EQ(s.fewest, 1);
    EXPECT_DOUBLE_EQ(s.median, 3);
    EXPECT_DOUBLE_EQ(s.p10, 1.4);  // 0.1 of the way over four gaps: 0.4 into the first
    EXPECT_DOUBLE_EQ(s.p90, 4.6);
    EXPECT_DOUBLE_EQ(s.spread(), (4.6 - 1.4) / 3);
    EXPECT_DOUBLE_EQ(s.mean, 3);
    EXPECT_DOUBLE_EQ(s.stddev * s.stddev, 2.5);  // sample variance of 1..5
    EXPECT_DOUBLE_EQ(summarize({7, 1}).median, 4);
    const Summary one = summarize({9});
    EXPECT_DOUBLE_EQ(one.median, 9);
    EXPECT_DOUBLE_EQ(one.stddev, 0);
    EXPECT_DOUBLE_EQ(summarize({0, 0}).spread(), 0);
}

TEST(SweepReference, RunningValuesMatchTheTestsReferences) {
    std::vector<std::uint8_t> bytes(3000);
    fill_random(bytes.data(), bytes.size(), 7);
    for (const crcpop::Operation op : {crcpop::Operation::crc32c, crcpop::Operation::popcount, crcpop::Operation::read}) {
        RunningReference ref(op);
        std::size_t fed = 0;
        for (const std::size_t n : {0, 1, 2, 3, 4, 5, 17, 1000, 2999, 3000}) {
            ref.feed(bytes.data() + fed, n - fed);
            fed = n;
            std::uint32_t want = 0;
            if (op == crcpop::Operation::crc32c) {
                want = reference_crc32c(bytes.data(), n);
                EXPECT_EQ(ref.crc_register(), reference_crc32c_register(0xFFFFFFFFu, bytes.data(), n));
            } else if (op == crcpop::Operation::popcount) {
                want = reference_popcount(bytes.data(), n);
            } else {
                // XOR of little-endian words from p, the last one padded with zeros.
                for (std::size_t i = 0; i < n; i += 4) {
                    std::uint32_t word = 0;
                    for (std::size_t j = 0; j < 4 && i + j < n; ++j) word |= std::uint32_t{bytes[i + j]} << (8 * j);
                    want ^= word;
                }
            }
            EXPECT_EQ(ref.value(), want) << crcpop::operation_name(op) << " at length " << n;
        }
    }
    // The check value of CRC-32C (RFC 3720's polynomial): "123456789" gives E3069283.
    RunningReference crc(crcpop::Operation::crc32c);
    crc.feed(reinterpret_cast<const std::uint8_t*>("123456789"), 9);
    EXPECT_EQ(crc.value(), 0xE3069283u);
}

TEST(SweepVerify, PlanCoversEveryShortLengthAndEachBlockEdge) {
    const crcpop::KernelEntry* table = crcpop::find_measured("popcount_table");
    ASSERT_NE(table, nullptr);
    const VerifyPlan plan = plan_verify({table}, {1u << 20}, {0, 100});
    for (std::uint32_t o = 0; o < 64; ++o) {
        const std::vector<std::uint32_t>& at = plan.lengths.at(o);
        for (std::uint32_t n = 0; n <= 1100; ++n) ASSERT_TRUE(std::binary_search(at.begin(), at.end(), n)) << n;
    }
    EXPECT_TRUE(std::binary_search(plan.lengths.at(0).begin(), plan.lengths.at(0).end(), 1u << 20));
    EXPECT_TRUE(std::binary_search(plan.lengths.at(100).begin(), plan.lengths.at(100).end(), 1u << 20));
    EXPECT_GE(plan.bytes, (1u << 20) + 100u);
}

}  // namespace

namespace {

// Kernels with a fault of each kind the runner and --verify must catch; the good one is the
// test's own bit count, so that every other part of a run is right.
std::uint32_t good_popcount(const std::uint8_t* p, std::uint32_t n) {
    return static_cast<std::uint32_t>(reference_popcount(p, n));
}
std::uint32_t off_by_one_at_100(const std::uint8_t* p, std::uint32_t n) {
    return good_popcount(p, n) + (n == 100 ? 1 : 0);
}
int calls_so_far = 0;
std::uint32_t wrong_from_the_fiftieth_call(const std::uint8_t* p, std::uint32_t n) {
    return good_popcount(p, n) ^ (++calls_so_far > 50 ? 1u : 0u);
}
std::uint32_t wrong_at_offset_3(const std::uint8_t* p, std::uint32_t n) {
    return good_popcount(p, n) + ((reinterpret_cast<std::uintptr_t>(p) & 4095) == 3 && n > 7 ? 1 : 0);
}

crcpop::KernelEntry entry(const char* id, crcpop::Kernel k) {
    return {.id = id, .op = crcpop::Operation::popcount, .method = "test", .kernel = k};
}

struct Page {
    alignas(4096) std::uint8_t bytes[3 * 4096];
    Page() { fill_random(bytes, sizeof bytes, 11); }
};

std::string measured(const crcpop::KernelEntry& e, Mode mode, std::vector<Cell>& cells) {
    static Page page;
    Context setup;
    setup.timer = Timer::lfence;  // runs on every SSE2 processor
    setup.mode = mode;
    setup.samples = 5;
    setup.budget_seconds = 0.1;
    setup.counter_step = 1;
    return measure(setup, false, {&e}, {64, 100}, {0, 5}, page.bytes, cells);
}

TEST(SweepRunner, TimesAGoodKernelInBothModes) {
    const crcpop::KernelEntry good = entry("good", good_popcount);
    for (const Mode mode : {Mode::batch, Mode::call}) {
        std::vector<Cell> cells;
        EXPECT_EQ(measured(good, mode, cells), "");
        ASSERT_EQ(cells.size(), 4u);
        for (const Cell& c : cells) {
            EXPECT_EQ(c.figures.size(), 5u);
            EXPECT_LE(c.summary.fewest, c.summary.median);
            if (mode == Mode::call) {
                EXPECT_EQ(c.k, 1u);
            }
        }
        EXPECT_EQ(cells[1].offset, 5u);
        EXPECT_EQ(cells[2].size, 100u);
    }
}

TEST(SweepRunner, NamesAWrongOrChangingResult) {
    const crcpop::KernelEntry wrong = entry("off_by_one", off_by_one_at_100);
    const crcpop::KernelEntry changing = entry("changing", wrong_from_the_fiftieth_call);
    for (const Mode mode : {Mode::batch, Mode::call}) {
        std::vector<Cell> cells;
        const std::string line = measured(wrong, mode, cells);
        EXPECT_NE(line.find("off_by_one at size 100, offset 0"), std::string::npos) << line;
        calls_so_far = 0;
        cells.clear();
        const std::string changed = measured(changing, mode, cells);
        EXPECT_NE(changed.find("changing at size 64, offset 0"), std::string::npos) << changed;
    }
}

TEST(SweepVerify, NamesTheFirstFailingKernelLengthAndOffset) {
    static Page page;
    const crcpop::KernelEntry good = entry("good", good_popcount), bad = entry("bad", wrong_at_offset_3);
    const std::vector<const crcpop::KernelEntry*> kernels = {&good, &bad};
    const VerifyPlan plan = plan_verify(kernels, {4096}, {0});
    std::string out;
    const std::string failure = verify(plan, kernels, page.bytes, out);
    EXPECT_EQ(failure.rfind("bad failed at length 8, offset 3:", 0), 0u) << failure;
    const std::size_t newline = out.find('\n');
    const std::string first = out.substr(0, newline), second = out.substr(newline + 1);
    EXPECT_EQ(first.rfind("good ", 0), 0u) << out;
    EXPECT_NE(first.find(" ok, "), std::string::npos) << out;
    EXPECT_EQ(second.rfind("bad ", 0), 0u) << out;
    EXPECT_NE(second.find(" FAILED at length 8, offset 3:"), std::string::npos) << out;
}

}  // namespace
