// SPDX-License-Identifier: BSD-3-Clause
// The sweep's pure parts: the glob matcher, the list grammar, the order statistics, the running
// and chained references, the buffer's bytes, the huge-page hint, the interleaved order and the
// JSON's aggregates, each against values worked out here; and the runner on kernels of the test's
// own, faulty ones and one whose cost is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "registry/registry.h"
#include "sweep/buffer_bytes.h"
#include "sweep/counter.h"
#include "sweep/glob.h"
#include "sweep/options.h"
#include "sweep/reference.h"
#include "sweep/run.h"
#include "sweep/runner.h"
#include "sweep/statistics.h"
#include "sweep/system.h"
#include "sweep/verify.h"

namespace {

using namespace crcpop::sweep;

// A bracket every processor of the build's instruction set can run: lfence on every SSE2
// processor, cntvct on every 64-bit Arm one.
#if defined(__aarch64__)
constexpr Timer any_processor_timer = Timer::cntvct;
#else
constexpr Timer any_processor_timer = Timer::lfence;
#endif

TEST(SweepGlob, MatchesWholeIdsOnly) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        // clang-format off
        {"crc32c_hw", "crc32c_hw", true},         {"crc32c_hw", "crc32c_hw_unrolled", false},
        {"crc32c_hw*", "crc32c_hw_unrolled", true}, {"*hw*", "popcount_hw_aligned", true},
        {"*", "", true},                          {"", "", true},
        {"", "x", false},                         {"?", "", false},
        {"popcount_?se?", "popcount_sse2", true},   {"popcount_?se?", "popcount_ssse3", false},
        {"*_by_?", "crc32c_slicing_by_8", true},    {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},               {"**x", "x", true},
        {"*a", "aaaa", true},                     {"crc*", "popcount_hw", false},
        // clang-format on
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
    // Linear steps up to B, not past it; K per doubling: 64 * 2^(i/4) is 76.1, 90.5, 107.6, and
    // from 1 the sizes that round to the one before are dropped (1.19, 1.41, 2.38, 3.36).
    EXPECT_EQ(parse_sizes("1..16+5"), (V{1, 6, 11, 16}));
    EXPECT_EQ(parse_sizes("1..3+5"), V{1});
    EXPECT_EQ(parse_sizes("1K..3K+1K"), (V{1024, 2048, 3072}));
    EXPECT_EQ(parse_sizes("64..128/4"), (V{64, 76, 91, 108, 128}));
    EXPECT_EQ(parse_sizes("1..4/4"), (V{1, 2, 3, 4}));
    EXPECT_EQ(parse_sizes("1..100/1"), (V{1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(parse_sizes("256M..256M/8"), V{256u << 20});
    EXPECT_EQ(parse_sizes("1..4+1,5..16/2"), (V{1, 2, 3, 4, 5, 7, 10, 14}));
    EXPECT_EQ(parse_sizes("4K..8K/64").size(), 65u);  // steps of 44 bytes or more: none repeats
    EXPECT_EQ(parse_sizes("1..256M/64").back(), 256u << 20);
    EXPECT_EQ(parse_offsets("9,0,4095"), (V{0, 9, 4095}));
}

TEST(SweepLists, BadItemsNameThemselves) {
    const char* sizes[] = {"", "1,", ",1", "0", "257M", "1G", "4x", "K", "-1", "1..", "..4", "8..4", "1..2..4",
                           "99999999999999999999", "1K,1024", "1..4,2", " 1",
                           // Past 2^64 bytes once scaled: refused as too large, not wrapped to a small size.
                           "17179869184G", "16777216T", "18446744073709551616K", "1..17179869184G/2", "1..4+0", "1..4+",
                           "1..4/", "1..4/0", "1..4/1025", "1..4+1/2", "1..4/2+1", "1..4*2", "1..4+257M", "1..256M+1",
                           "1..4/x", "1..16+1,16"};
    for (const char* s : sizes) {
        try {
            parse_sizes(s);
            ADD_FAILURE() << "accepted --sizes " << s;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("--sizes '"), std::string::npos) << e.what();
        }
    }
    try {
        parse_sizes("17179869184G");
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("above 256M, the largest size allowed"), std::string::npos) << e.what();
    }
    for (const char* s : {"4096", "1,1", "a", "", "1,,2", "-0"}) {
        EXPECT_THROW(parse_offsets(s), UsageError) << s;
    }
    // What the line says, where a wrong reason was given: 2^34 G is 2^64 bytes, which wrapped to 0.
    const struct {
        const char* item;
        const char* says;
    } reasons[] = {
        {"17179869184G", "above 256M"}, {"34359738368G", "above 256M"}, {"1..17179869184G", "above 256M"},
        {"257M", "above 256M"},         {"0G", "a size of 0"},          {"0", "a size of 0"},
    };
    for (const auto& r : reasons) {
        try {
            parse_sizes(r.item);
            ADD_FAILURE() << "accepted --sizes " << r.item;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.item << ": " << e.what();
        }
    }
}

// The command line as parse_options takes it, the program's name first.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "crcpop-sweep");
    return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(SweepOptions, FlagsTakeNoValueAndTheSeedIsJudgedByItsValue) {
    // A flag given a value was read as the flag off: --list=0 started a timed sweep.
    const std::vector<std::vector<const char*>> refused = {
        {"--list=0"},
        {"--list=false"},
        {"--list=1"},
        {"--verify=0"},
        {"--verify=true"},
        {"--interleave=0"},
        {"--mode", "call", "--cold=no"},
        {"--help=0"},
        {"--version="},
        {"--interleave", "--seed", "18446744073709551616"},
        {"--interleave", "--seed", "000018446744073709551616"},
        {"--interleave", "--seed", "0x1"},
        {"--interleave", "--seed", ""},
    };
    for (const std::vector<const char*>& args : refused) {
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        EXPECT_THROW(parse(args), UsageError) << shown;
    }
    const struct {
        const char* seed;
        std::uint64_t value;
    } seeds[] = {
        {"00000000000000000000001", 1},
        {"0", 0},
        {"000000000000000000000000000000", 0},
        {"18446744073709551615", 18446744073709551615u},
        {"0000018446744073709551615", 18446744073709551615u},
    };
    for (const auto& s : seeds) {
        const Parsed p = parse({"--interleave", "--seed", s.seed});
        ASSERT_TRUE(p.options.seed.has_value()) << s.seed;
        EXPECT_EQ(*p.options.seed, s.value) << s.seed;
    }
    EXPECT_TRUE(parse({"--list"}).options.list);
    EXPECT_EQ(parse({"--help"}).action, Parsed::Action::help);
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
    EXPECT_DOUBLE_EQ(s.largest, 5);
    EXPECT_DOUBLE_EQ(summarize({7, 1}).median, 4);
    const Summary one = summarize({9});
    EXPECT_DOUBLE_EQ(one.median, 9);
    EXPECT_DOUBLE_EQ(one.stddev, 0);
    EXPECT_DOUBLE_EQ(summarize({0, 0}).spread(), 0);
}

TEST(SweepReference, RunningValuesMatchTheTestsReferences) {
    std::vector<std::uint8_t> bytes(3000);
    fill_random(bytes.data(), bytes.size(), 7);
    for (const crcpop::Operation op :
         {crcpop::Operation::crc32c, crcpop::Operation::popcount, crcpop::Operation::read}) {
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
    setup.timer = any_processor_timer;
    setup.mode = mode;
    setup.samples = 5;
    setup.budget_seconds = 0.1;
    setup.counter_step = 1;
    return measure(setup, false, {&e}, {64, 100}, {0, 5}, page.bytes, nullptr, cells);
}

TEST(SweepRunner, TimesAGoodKernelInBothModes) {
    const crcpop::KernelEntry good = entry("good", good_popcount);
    for (const Mode mode : {Mode::batch, Mode::call}) {
        std::vector<Cell> cells;
        EXPECT_EQ(measured(good, mode, cells), "");
        ASSERT_EQ(cells.size(), 4u);
        for (const Cell& c : cells) {
            EXPECT_EQ(c.samples, 5u);
            ASSERT_EQ(c.repetitions.size(), 1u);
            EXPECT_EQ(c.values.size(), 5u);  // one repetition: the aggregates are over its samples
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
    const std::string failure = verify(plan, kernels, page.bytes, nullptr, out);
    EXPECT_EQ(failure.rfind("bad failed at length 8, offset 3:", 0), 0u) << failure;
    const std::size_t newline = out.find('\n');
    const std::string first = out.substr(0, newline), second = out.substr(newline + 1);
    EXPECT_EQ(first.rfind("good ", 0), 0u) << out;
    EXPECT_NE(first.find(" ok, "), std::string::npos) << out;
    EXPECT_EQ(second.rfind("bad ", 0), 0u) << out;
    EXPECT_NE(second.find(" FAILED at length 8, offset 3:"), std::string::npos) << out;
}

}  // namespace

namespace {

// ---- the buffer the sweep times kernels on ----

TEST(SweepBuffer, SplitmixGivesItsPublishedOutputs) {
    // splitmix64's reference outputs from seeds 0 and 1234567 (as its authors' code and
    // java.util.SplittableRandom give them).
    const std::uint64_t from_0[] = {0xE220A8397B1DCDAFu, 0x6E789E6AA1B965F4u, 0x06C45D188009454Fu};
    const std::uint64_t from_1234567[] = {6457827717110365317u, 3203168211198807973u, 9817491932198370423u};
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(splitmix64_word(0, i), from_0[i]) << i;
        EXPECT_EQ(splitmix64_word(1234567, i), from_1234567[i]) << i;
    }
    // Each word little-endian from the first byte, and any length.
    std::uint8_t bytes[11];
    fill_buffer_bytes(bytes, sizeof bytes, 0);
    const std::uint8_t want[11] = {0xAF, 0xCD, 0x1D, 0x7B, 0x39, 0xA8, 0x20, 0xE2, 0xF4, 0x65, 0xB9};
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
}

TEST(SweepBuffer, NoTwoPagesOfTheLargestBufferAreEqualAndLargeReadsDiffer) {
    // The largest buffer a run makes: the largest size at the largest offset, and the slack.
    const std::size_t bytes = std::size_t{max_size} + max_offset + 4096;
    std::vector<std::uint8_t> buffer(bytes);
    fill_buffer_bytes(buffer.data(), buffer.size());
    const std::size_t pages = bytes / 4096;
    // Pages whose first words differ differ; any that share one are compared whole.
    std::vector<std::pair<std::uint64_t, std::size_t>> first;
    for (std::size_t i = 0; i < pages; ++i) {
        std::uint64_t w;
        std::memcpy(&w, buffer.data() + 4096 * i, 8);
        first.emplace_back(w, i);
    }
    std::sort(first.begin(), first.end());
    for (std::size_t i = 1; i < first.size(); ++i) {
        if (first[i].first != first[i - 1].first) continue;
        ASSERT_NE(std::memcmp(buffer.data() + 4096 * first[i].second, buffer.data() + 4096 * first[i - 1].second, 4096),
                  0)
            << "pages " << first[i - 1].second << " and " << first[i].second;
    }
    // The read rows' result, the XOR of the little-endian words, at 16, 32, 64 and 256 MiB: with a
    // period of 16 MiB every one of them was 0.
    std::set<std::uint32_t> reads;
    std::uint32_t x = 0;
    std::size_t at = 0;
    for (const std::size_t mib : {16, 32, 64, 256}) {
        for (; at < (mib << 20); at += 4) {
            x ^= std::uint32_t{buffer[at]} | std::uint32_t{buffer[at + 1]} << 8 | std::uint32_t{buffer[at + 2]} << 16 |
                 std::uint32_t{buffer[at + 3]} << 24;
        }
        EXPECT_NE(x, 0u) << mib << " MiB";
        reads.insert(x);
    }
    EXPECT_EQ(reads.size(), 4u);
    // And 16 MiB holds other than exactly half its bits set.
    EXPECT_NE(reference_popcount(buffer.data(), 16u << 20), 16u << 22);
}

// ---- huge pages ----

TEST(SweepBuffer, TheHugePageHintCoversWholeHugePagesInsideTheMapping) {
    constexpr std::size_t huge = huge_page_size, page = 4096;
    struct Case {
        std::uintptr_t begin;
        std::size_t length;
        std::uintptr_t first;
        std::size_t whole;
    } cases[] = {
        {0x40000000, 8 * huge, 0x40000000, 8 * huge},                // aligned both ends
        {0x40000000 + page, 9 * huge, 0x40000000 + huge, 8 * huge},  // the first huge page starts inside
        {0x40000000 + page, 9 * huge - 2 * page, 0x40000000 + huge, 7 * huge},
        {0x40000000 + page, huge, 0x40000000 + huge, 0},  // no whole one fits
        {0x40000000, huge - page, 0x40000000, 0},
    };
    for (const Case& c : cases) {
        const Span s = whole_huge_pages(c.begin, c.length, huge);
        EXPECT_EQ(s.length, c.whole) << std::hex << c.begin << " + " << c.length;
        if (c.whole) {
            EXPECT_EQ(s.begin, c.first) << std::hex << c.begin << " + " << c.length;
        }
    }
    // A buffer's mapping, anywhere a page-aligned mapping may start: the buffer rounded up to
    // whole huge pages, and one more. The hint starts on a huge page, stays inside the mapping
    // and covers every byte of the buffer.
    for (const std::size_t bytes : {4 * huge, 4 * huge + 1, 32 * huge + 8192, std::size_t{max_size} + 8191}) {
        const std::size_t mapped = (bytes + huge - 1) / huge * huge + huge;
        for (std::uintptr_t at = 0x70000000u; at < 0x70000000u + huge; at += 37 * page) {
            const Span s = whole_huge_pages(at, mapped, huge);
            ASSERT_EQ(s.begin % huge, 0u);
            ASSERT_EQ(s.length % huge, 0u);
            ASSERT_GE(s.begin, at);
            ASSERT_LE(s.begin + s.length, at + mapped) << "past the mapping at " << std::hex << at;
            ASSERT_GE(s.length, bytes) << "short of the buffer at " << std::hex << at;
        }
    }
}

// The test's own reading of smaps: the AnonHugePages of every mapping holding part of [p, p + n).
std::uint64_t smaps_huge_bytes(const std::string& smaps, std::uintptr_t p, std::size_t n) {
    std::istringstream in(smaps);
    std::string line;
    std::uint64_t total = 0;
    bool overlaps = false;
    while (std::getline(in, line)) {
        unsigned long long low = 0, high = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> low >> dash >> high && dash == '-') {
            overlaps = low < p + n && p < high;
        } else if (overlaps && line.rfind("AnonHugePages:", 0) == 0) {
            total += std::stoull(line.substr(14)) * 1024;
        }
    }
    return total;
}

TEST(SweepBuffer, HugePageBytesAreWhatTheKernelTells) {
    const std::string smaps =
        "70000000-70400000 rw-p 00000000 00:00 0\n"
        "Size:               4096 kB\n"
        "AnonHugePages:      2048 kB\n"
        "70400000-70a00000 rw-p 00000000 00:00 0\n"
        "AnonHugePages:      6144 kB\n"
        "VmFlags: rd wr mr mw me ac sd hg\n"
        "70a00000-70c00000 rw-p 00000000 00:00 0\n"
        "AnonHugePages:      2048 kB\n";
    EXPECT_EQ(anon_huge_bytes(smaps, 0x70000000u, 0xa00000), std::uint64_t{8192} * 1024);
    EXPECT_EQ(anon_huge_bytes(smaps, 0x70400000u, 0x1000), std::uint64_t{6144} * 1024);
    EXPECT_EQ(anon_huge_bytes(smaps, 0x70c00000u, 0x1000), 0u);
    EXPECT_EQ(smaps_huge_bytes(smaps, 0x70000000u, 0xa00000), std::uint64_t{8192} * 1024);

    // A buffer that asks for them, touched: what it reads back is what smaps says, read here.
    // Only Linux's buffers ask (under Wine the path reaches the Linux process's smaps all the same).
#if defined(_WIN32)
    GTEST_SKIP() << "huge pages are asked for and read back on Linux alone";
#endif
    std::ifstream probe("/proc/self/smaps");
    if (!probe) GTEST_SKIP() << "no /proc/self/smaps";
    Buffer buffer(16u << 20);
    std::memset(buffer.data(), 1, buffer.size());
    EXPECT_TRUE(buffer.huge_pages_asked());
    const auto read_here = [&] {
        std::ifstream in("/proc/self/smaps");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return smaps_huge_bytes(text, reinterpret_cast<std::uintptr_t>(buffer.data()), buffer.size());
    };
    const std::uint64_t before = read_here();
    const std::optional<std::uint64_t> told = buffer.huge_page_bytes();
    const std::uint64_t after = read_here();  // the kernel may merge pages in between
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(*told == before || *told == after) << *told << " against " << before << ", " << after;
    EXPECT_EQ(*told % huge_page_size, 0u);
    // Too small to ask: a 1 MiB buffer holds no whole huge page.
    Buffer small(1u << 20);
    std::memset(small.data(), 1, small.size());
    EXPECT_FALSE(small.huge_pages_asked());
    EXPECT_EQ(small.huge_page_bytes().value_or(0), 0u);
}

// ---- the chained reference ----

TEST(SweepReference, ChainedRegisterIsTheRegisterStepsOneAfterAnother) {
    std::vector<std::uint8_t> bytes(300);
    fill_random(bytes.data(), bytes.size(), 5);
    for (const std::size_t n : {0, 1, 7, 64, 300}) {
        for (const std::uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
            const std::uint32_t once = reference_crc32c_register(start, bytes.data(), n);
            std::uint32_t crc = start;
            for (std::uint32_t k = 1; k <= 40; ++k) {
                crc = reference_crc32c_register(crc, bytes.data(), n);
                ASSERT_EQ(chained_register(start, once, n, k), crc) << "n " << n << ", k " << k;
            }
        }
    }
    // A long chain against one pass over the range repeated: 1000 calls of 300 bytes.
    std::vector<std::uint8_t> repeated;
    for (int i = 0; i < 1000; ++i) repeated.insert(repeated.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(chained_register(0xFFFFFFFFu, reference_crc32c_register(0xFFFFFFFFu, bytes.data(), 300), 300, 1000),
              reference_crc32c_register(0xFFFFFFFFu, repeated.data(), repeated.size()));
}

// ---- the interleaved order ----

TEST(SweepOrder, ShuffledIsAPermutationFixedByItsSeedAndUnbiased) {
    const std::vector<std::uint32_t> a = shuffled(1000, 42), b = shuffled(1000, 42), c = shuffled(1000, 43);
    std::vector<std::uint32_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(sorted[i], i);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_TRUE(shuffled(0, 1).empty());
    EXPECT_EQ(shuffled(1, 1), std::vector<std::uint32_t>{0});
    // Each of the 6 orders of three over 6,000 seeds: about 1,000 each (the standard deviation is
    // about 29, so 850 to 1,150 allows five of them).
    std::map<std::vector<std::uint32_t>, int> seen;
    for (std::uint64_t seed = 0; seed < 6000; ++seed) ++seen[shuffled(3, seed)];
    EXPECT_EQ(seen.size(), 6u);
    for (const auto& [order, count] : seen) {
        EXPECT_GT(count, 850) << order[0] << order[1] << order[2];
        EXPECT_LT(count, 1150) << order[0] << order[1] << order[2];
    }
}

// ---- the JSON's aggregates ----

const nlohmann::json* find_entry(const nlohmann::json& doc, const std::string& name) {
    for (const nlohmann::json& e : doc.at("benchmarks")) {
        if (e.at("name") == name) return &e;
    }
    return nullptr;
}

TEST(SweepJson, EveryFieldOfAnAggregateIsThatFieldsStatisticAndUnresolvedSamplesHaveNoRate) {
    const crcpop::KernelEntry* kernel = crcpop::find_measured("crc32c_slicing_by_8");
    ASSERT_NE(kernel, nullptr);
    crcpop::sweep::Run run;
    run.context.tsc_hz = 2e9;
    run.context.cycles_per_tick = 1.5;
    Cell cell;
    cell.kernel = kernel;
    cell.size = 1000;
    cell.k = 4;
    cell.resolution = 5;
    Repetition rep;
    rep.figures = {100, 250, 400, 3};  // ticks per call; the last under one counter step
    rep.below = {0, 0, 0, 1};
    rep.summary = summarize(rep.figures);
    cell.repetitions = {rep};
    summarize_cell(cell, Mode::batch, 0);
    run.cells = {cell};
    const nlohmann::json doc = nlohmann::json::parse(format_json(run));
    const std::string name = "crc32c_slicing_by_8/1000";
    // Rates of the three resolved samples: bytes times ticks per second over ticks.
    const double r100 = 1000 * 2e9 / 100, r250 = 1000 * 2e9 / 250, r400 = 1000 * 2e9 / 400;
    const double mean = (r100 + r250 + r400) / 3;
    const double stddev =
        std::sqrt(((r100 - mean) * (r100 - mean) + (r250 - mean) * (r250 - mean) + (r400 - mean) * (r400 - mean)) / 2);
    struct Case {
        const char* aggregate;
        double time_ns, rate, ticks_per_byte;
    } cases[] = {
        {"mean", (100 + 250 + 400 + 3) / 4.0 / 2, mean, (100 + 250 + 400 + 3) / 4.0 / 1000},
        {"median", (100 + 250) / 2.0 / 2, r250, (100 + 250) / 2.0 / 1000},
        {"min", 3 / 2.0, r400, 3 / 1000.0},  // the lowest rate is the slowest sample's
        {"max", 400 / 2.0, r100, 400 / 1000.0},
        {"stddev", 0, stddev, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aggregate);
        const nlohmann::json* e = find_entry(doc, name + "_" + c.aggregate);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e->at("bytes_per_second").get<double>(), c.rate, 1e-9 * c.rate);
        if (c.time_ns > 0) {
            EXPECT_NEAR(e->at("real_time").get<double>(), c.time_ns, 1e-9 * c.time_ns);
            EXPECT_NEAR(e->at("ticks_per_byte").get<double>(), c.ticks_per_byte, 1e-12);
            EXPECT_NEAR(e->at("cycles_per_byte").get<double>(), 1.5 * c.ticks_per_byte, 1e-12);
        }
        EXPECT_EQ(e->at("iterations"), 4);
        EXPECT_EQ(e->at("repetitions"), 4);
    }
    const nlohmann::json* cv = find_entry(doc, name + "_cv");
    ASSERT_NE(cv, nullptr);
    EXPECT_NEAR(cv->at("bytes_per_second").get<double>(), stddev / mean, 1e-12);
    // The samples: the unresolved one is marked and carries no rate; the others their own.
    std::vector<const nlohmann::json*> samples;
    for (const nlohmann::json& e : doc.at("benchmarks")) {
        if (e.at("run_type") == "iteration") samples.push_back(&e);
    }
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_NEAR(samples[0]->at("bytes_per_second").get<double>(), r100, 1e-9 * r100);
    EXPECT_FALSE(samples[0]->contains("below_resolution"));
    EXPECT_FALSE(samples[3]->contains("bytes_per_second"));
    EXPECT_EQ(samples[3]->at("below_resolution"), true);
    EXPECT_EQ(samples[3]->at("iterations"), 4);

    // Three repetitions: one entry each, its median, and the aggregates over those.
    Cell three = cell;
    three.repetitions.clear();
    for (const std::vector<double>& figures :
         std::vector<std::vector<double>>{{90, 100, 500}, {300, 200, 210}, {150, 140, 900}}) {
        Repetition r;
        r.figures = figures;
        r.below = {0, 0, 0};
        r.summary = summarize(figures);
        r.order = static_cast<std::uint32_t>(three.repetitions.size());
        three.repetitions.push_back(r);
    }
    summarize_cell(three, Mode::batch, 0);
    run.cells = {three};
    const nlohmann::json doc3 = nlohmann::json::parse(format_json(run));
    std::vector<double> times;
    for (const nlohmann::json& e : doc3.at("benchmarks")) {
        if (e.at("run_type") != "iteration") continue;
        EXPECT_EQ(e.at("repetitions"), 3);
        EXPECT_EQ(e.at("samples"), 3);
        times.push_back(e.at("real_time").get<double>());
    }
    EXPECT_EQ(times, (std::vector<double>{100 / 2.0, 210 / 2.0, 150 / 2.0}));
    const nlohmann::json* min3 = find_entry(doc3, name + "_min");
    ASSERT_NE(min3, nullptr);
    EXPECT_DOUBLE_EQ(min3->at("real_time").get<double>(), 50);
    EXPECT_NEAR(min3->at("bytes_per_second").get<double>(), 1000 * 2e9 / 210, 1e-3);
    EXPECT_EQ(three.samples, 9u);
    EXPECT_DOUBLE_EQ(three.summary.median, 150);
}

TEST(SweepJson, BytesThatAreNotUtf8AreReplacedNotFatal) {
    // The program's path, the host's name and the brand string are the OS's bytes.
    crcpop::sweep::Run run;
    run.context.executable = "/tmp/sweep\xff\xfe";
    run.context.host_name = "host\xc3";  // a lead byte with no continuation
    run.context.brand = "Brand \xe2\x82 CPU";
    std::string text;
    ASSERT_NO_THROW(text = format_json(run));
    const nlohmann::json doc = nlohmann::json::parse(text);
    const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
    EXPECT_EQ(doc.at("context").at("executable"), "/tmp/sweep" + replacement + replacement);
    EXPECT_EQ(doc.at("context").at("host_name"), "host" + replacement);
    EXPECT_EQ(doc.at("context").at("brand"), "Brand " + replacement + " CPU");
}

TEST(SweepTable, AMedianUnderOneCounterStepHasNoRate) {
    const crcpop::KernelEntry* kernel = crcpop::find_measured("crc32c_slicing_by_8");
    ASSERT_NE(kernel, nullptr);
    crcpop::sweep::Run run;
    run.context.tsc_hz = 2e9;
    run.context.cycles_per_tick = 1;
    Cell cell;
    cell.kernel = kernel;
    cell.size = 16;
    cell.resolution = 5;
    Repetition rep;
    rep.figures = {0, 3, 40};
    rep.below = {1, 1, 0};
    rep.summary = summarize(rep.figures);
    cell.repetitions = {rep};
    summarize_cell(cell, Mode::call, 0);
    Cell resolved = cell;
    resolved.repetitions[0].figures = {8, 10, 40};
    resolved.repetitions[0].below = {0, 0, 0};
    resolved.repetitions[0].summary = summarize(resolved.repetitions[0].figures);
    summarize_cell(resolved, Mode::call, 0);
    run.cells = {cell, resolved};
    // The table's GB/s column and the CSV's gb_per_s: none for the first, 16 B in 5 ns for the second.
    std::vector<std::vector<std::string>> rows;
    std::istringstream table(format_table(run));
    for (std::string line; std::getline(table, line);) {
        if (line.rfind("crc32c_slicing_by_8 ", 0) != 0) continue;
        std::istringstream words(line);
        rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][7], "-");
    EXPECT_EQ(rows[0].back(), "below-resolution");
    EXPECT_EQ(rows[1][7], "3.200");
    std::istringstream csv(format_csv(run));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    const auto field = [](const std::string& line, int n) {
        std::istringstream in(line);
        std::string f;
        for (int i = 0; i <= n; ++i) std::getline(in, f, ',');
        return f;
    };
    EXPECT_EQ(field(lines[0], 8), "gb_per_s");
    EXPECT_EQ(field(lines[1], 8), "");
    EXPECT_EQ(field(lines[2], 8), "3.2");
}

// ---- the runner on kernels of the test's own ----

// A kernel whose call costs a known number of ticks: it counts, then waits for the counter.
constexpr double spin_ticks = 2000;
std::uint32_t spinning_popcount(const std::uint8_t* p, std::uint32_t n) {
    const std::uint64_t until = read_counter() + static_cast<std::uint64_t>(spin_ticks);
    const std::uint32_t r = static_cast<std::uint32_t>(reference_popcount(p, n));
    while (read_counter() < until) {
    }
    return r;
}
std::uint32_t spinning_register(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const std::uint64_t until = read_counter() + static_cast<std::uint64_t>(spin_ticks);
    const std::uint32_t r = reference_crc32c_register(crc, p, n);
    while (read_counter() < until) {
    }
    return r;
}
std::uint32_t crc_of(const std::uint8_t* p, std::uint32_t n) { return reference_crc32c(p, n); }
std::uint32_t register_of(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return reference_crc32c_register(crc, p, n);
}
// Right for one call, wrong in a chain: it starts from all ones whatever it is given.
std::uint32_t ignores_its_register(std::uint32_t, const std::uint8_t* p, std::uint32_t n) {
    return reference_crc32c_register(0xFFFFFFFFu, p, n);
}

crcpop::KernelEntry crc_entry(const char* id, crcpop::Kernel k, crcpop::RegisterKernel r) {
    return {.id = id, .op = crcpop::Operation::crc32c, .method = "test", .kernel = k, .register_kernel = r};
}

Context context_for(Mode mode) {
    Context c;
    c.timer = any_processor_timer;
    c.mode = mode;
    c.samples = 5;
    c.budget_seconds = 0.1;
    c.counter_step = 1;
    return c;
}

TEST(SweepRunner, DividesEachSampleByItsCalls) {
    static Page page;
    const crcpop::KernelEntry pop = entry("spinning", spinning_popcount);
    const crcpop::KernelEntry crc = crc_entry("spinning_crc", crc_of, spinning_register);
    for (const Mode mode : {Mode::batch, Mode::chain, Mode::call}) {
        SCOPED_TRACE(mode_name(mode));
        std::vector<Cell> cells;
        const crcpop::KernelEntry* e = mode == Mode::chain ? &crc : &pop;
        ASSERT_EQ(measure(context_for(mode), false, {e}, {64}, {0}, page.bytes, nullptr, cells), "");
        ASSERT_EQ(cells.size(), 1u);
        const Cell& c = cells[0];
        // A sample spans at least batch_sample_ticks, so a batch holds several calls; per call
        // it is the kernel's cost, at least its wait and never near a whole sample's ticks.
        if (mode != Mode::call) {
            EXPECT_GE(c.k, 4u);
        }
        EXPECT_GE(c.summary.median, spin_ticks * 0.95);
        EXPECT_LT(c.summary.median, batch_sample_ticks / 2);
    }
}

// A kernel whose first call does work of its own first, as a library's first call resolves its
// dispatch: far longer than the warm-up.
bool first_call_done = false;
std::uint32_t slow_first_call(const std::uint8_t* p, std::uint32_t n) {
    if (!first_call_done) {
        first_call_done = true;
        const std::uint64_t until = read_counter() + 5'000'000;
        while (read_counter() < until) {
        }
    }
    return spinning_popcount(p, n);
}

// The warm-up's fastest call sizes the batch: one slow first call must not stand for the rest.
TEST(SweepRunner, SizesTheBatchPastASlowFirstCall) {
    static Page page;
    const crcpop::KernelEntry slow = entry("slow_first", slow_first_call);
    first_call_done = false;
    std::vector<Cell> cells;
    ASSERT_EQ(measure(context_for(Mode::batch), false, {&slow}, {64}, {0}, page.bytes, nullptr, cells), "");
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_GE(cells[0].k, 4u);
    EXPECT_LT(cells[0].summary.median, batch_sample_ticks / 2);
}

TEST(SweepRunner, ChainsTheRegisterAndChecksTheChainsEnd) {
    static Page page;
    const crcpop::KernelEntry good = crc_entry("chained", crc_of, register_of);
    std::vector<Cell> cells;
    ASSERT_EQ(measure(context_for(Mode::chain), false, {&good}, {64, 100}, {0, 5}, page.bytes, nullptr, cells), "");
    ASSERT_EQ(cells.size(), 4u);
    for (const Cell& c : cells) {
        EXPECT_EQ(c.result, reference_crc32c(page.bytes + c.offset, c.size));  // the range's CRC, as in batch
        EXPECT_GT(c.k, 1u);
    }
    const crcpop::KernelEntry bad = crc_entry("unchained", crc_of, ignores_its_register);
    cells.clear();
    const std::string line = measure(context_for(Mode::chain), false, {&bad}, {64}, {0}, page.bytes, nullptr, cells);
    EXPECT_NE(line.find("unchained at size 64, offset 0: a chain of "), std::string::npos) << line;
    EXPECT_NE(line.find("where the reference chained the same way gives"), std::string::npos) << line;
}

TEST(SweepRunner, RepeatsEachCellInOrderOrInterleaved) {
    static Page page;
    const crcpop::KernelEntry good = entry("good", good_popcount);
    for (const bool interleave : {false, true}) {
        SCOPED_TRACE(interleave ? "interleaved" : "in order");
        Context c = context_for(Mode::batch);
        c.repetitions = 3;
        c.samples = 2;
        c.interleave = interleave;
        c.seed = 99;
        std::vector<Cell> cells;
        ASSERT_EQ(measure(c, false, {&good}, {64, 100}, {0, 5}, page.bytes, nullptr, cells), "");
        ASSERT_EQ(cells.size(), 4u);
        // The measurements' order: cell by cell, or the one seed 99 gives.
        const std::vector<std::uint32_t> order = interleave ? shuffled(12, 99) : shuffled(0, 0);
        for (std::uint32_t n = 0; n < 12; ++n) {
            const std::uint32_t task = interleave ? order[n] : n;
            EXPECT_EQ(cells[task / 3].repetitions[task % 3].order, n);
        }
        for (const Cell& cell : cells) {
            ASSERT_EQ(cell.repetitions.size(), 3u);
            ASSERT_EQ(cell.values.size(), 3u);  // one value per repetition, its median
            EXPECT_EQ(cell.samples, 6u);
            for (std::size_t r = 0; r < 3; ++r) {
                EXPECT_EQ(cell.repetitions[r].figures.size(), 2u);
                EXPECT_DOUBLE_EQ(cell.values[r].ticks, cell.repetitions[r].summary.median);
            }
        }
        // Catalogue order, then size, then offset, whatever order they ran in.
        EXPECT_EQ(cells[1].offset, 5u);
        EXPECT_EQ(cells[2].size, 100u);
    }
}

// ---- paired timing and the empty call ----

// A cell of hand-made figures, one list per repetition.
Cell cell_of(const crcpop::KernelEntry* k, std::uint32_t size, std::vector<std::vector<double>> reps) {
    Cell c;
    c.kernel = k;
    c.size = size;
    for (std::vector<double>& figures : reps) {
        Repetition r;
        r.figures = std::move(figures);
        r.below.assign(r.figures.size(), 0);
        r.summary = summarize(r.figures);
        c.repetitions.push_back(std::move(r));
    }
    summarize_cell(c, Mode::batch, 0);
    return c;
}

// A ratio is over samples side by side, not the ratio of two medians: here a's samples are 2x
// b's neighbours one by one, while their medians' quotient is 10/4.
TEST(SweepPairs, RatiosAndTheEmptyCallAreTakenSampleBySample) {
    const crcpop::KernelEntry a = entry("a", good_popcount), b = entry("b", good_popcount);
    const crcpop::KernelEntry& empty = crcpop::empty_call_for(a);
    ASSERT_TRUE(crcpop::is_empty_call(empty));
    ASSERT_FALSE(crcpop::is_empty_call(a));
    for (const bool baseline : {true, false}) {
        SCOPED_TRACE(baseline ? "against a baseline" : "every pair");
        crcpop::sweep::Run run;
        run.context.paired = true;
        run.context.empty = true;
        run.context.baseline = baseline ? &b : nullptr;
        run.cells.push_back(cell_of(&a, 64, {{2, 10, 20}}));
        run.cells.push_back(cell_of(&b, 64, {{1, 5, 10}}));
        run.cells.back().summary.median = 4;  // as if its samples' median were another
        run.cells.push_back(cell_of(&empty, 64, {{1, 1, 3}}));
        pair_up(run);
        ASSERT_EQ(run.pairs.size(), 1u);  // the empty call is in no pair
        const Pair& p = run.pairs[0];
        EXPECT_EQ(p.kernel, &a);
        EXPECT_EQ(p.against, &b);
        EXPECT_EQ(p.rounds, 3u);
        EXPECT_DOUBLE_EQ(p.ratio.median, 2.0);
        EXPECT_DOUBLE_EQ(p.ratio.spread(), 0.0);
        // Above the empty call, sample by sample: 1, 9, 17 for a.
        EXPECT_EQ(run.cells[0].empty, &empty);
        EXPECT_DOUBLE_EQ(run.cells[0].above_empty.median, 9.0);
        EXPECT_DOUBLE_EQ(run.cells[0].above_empty.fewest, 1.0);
        EXPECT_EQ(run.cells[2].empty, nullptr);
    }
    // Several repetitions: the median of the repetitions' medians of ratios.
    crcpop::sweep::Run run;
    run.context.paired = true;
    run.context.repetitions = 3;
    run.cells.push_back(cell_of(&a, 8, {{3, 3}, {4, 8}, {9, 9}}));
    run.cells.push_back(cell_of(&b, 8, {{1, 1}, {4, 4}, {1, 1}}));
    pair_up(run);
    ASSERT_EQ(run.pairs.size(), 1u);
    EXPECT_DOUBLE_EQ(run.pairs[0].ratio.median, 3.0);  // of 3, 1.5, 9
    EXPECT_DOUBLE_EQ(run.pairs[0].ratio.fewest, 1.5);
    // Unpaired, the empty call's figure is the difference of the medians.
    crcpop::sweep::Run unpaired;
    unpaired.context.empty = true;
    unpaired.cells.push_back(cell_of(&a, 8, {{5, 7, 30}}));
    unpaired.cells.push_back(cell_of(&crcpop::empty_call_for(a), 8, {{1, 2, 2}}));
    pair_up(unpaired);
    EXPECT_TRUE(unpaired.pairs.empty());
    EXPECT_DOUBLE_EQ(unpaired.cells[0].above_empty.median, 5.0);
}

std::uint32_t spinning_twice(const std::uint8_t* p, std::uint32_t n) {
    spinning_popcount(p, n);
    return spinning_popcount(p, n);
}

// Paired, the kernels of a size and offset share each repetition: as many samples each, the
// repetition's place in the run, and a ratio of their known costs; the empty call beside them is
// checked as any kernel.
TEST(SweepRunner, PairedTimesTheKernelsOfAGroupInTurn) {
    static Page page;
    const crcpop::KernelEntry once = entry("once", spinning_popcount), twice = entry("twice", spinning_twice);
    const crcpop::KernelEntry& empty = crcpop::empty_call_for(once);
    for (const bool interleave : {false, true}) {
        SCOPED_TRACE(interleave ? "interleaved" : "in order");
        crcpop::sweep::Run run;
        Context& c = run.context;
        c = context_for(Mode::batch);
        c.paired = true;
        c.empty = true;
        c.interleave = interleave;
        c.baseline = &once;
        c.repetitions = 2;
        c.samples = 4;
        c.seed = 7;
        ASSERT_EQ(measure(c, false, {&once, &twice, &empty}, {64, 100}, {0}, page.bytes, nullptr, run.cells), "");
        ASSERT_EQ(run.cells.size(), 6u);
        for (std::size_t g = 0; g < 2; ++g) {
            for (std::size_t r = 0; r < 2; ++r) {
                const std::uint32_t order = run.cells[g].repetitions[r].order;
                for (std::size_t k = 0; k < 3; ++k) {
                    const Cell& cell = run.cells[k * 2 + g];
                    EXPECT_EQ(cell.repetitions[r].order, order) << cell.kernel->id;
                    EXPECT_EQ(cell.repetitions[r].figures.size(), 4u) << cell.kernel->id;
                }
            }
        }
        EXPECT_EQ(run.cells[4].result, 0u);  // the empty call's
        pair_up(run);
        ASSERT_EQ(run.pairs.size(), 2u);
        for (const Pair& p : run.pairs) {
            EXPECT_EQ(p.kernel, &twice);
            EXPECT_EQ(p.rounds, 8u);
            EXPECT_GT(p.ratio.median, 1.5);
            EXPECT_LT(p.ratio.median, 2.5);
        }
        EXPECT_GE(run.cells[0].above_empty.median, spin_ticks * 0.9);
    }
}

}  // namespace
