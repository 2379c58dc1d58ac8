// SPDX-License-Identifier: BSD-3-Clause
// libcrcpop through its public API, against the references of reference.h, their GF(2)
// arithmetic included (normal bit order, unlike the library's reflected gf2.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crcpop/crcpop.h"
#include "crcpop/crcpop.hpp"
#include "lib/choose.h"
#include "lib/size_class.h"
#include "reference.h"
#include "registry/registry.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    fill_random(v.data(), n, seed);
    return v;
}

TEST(LibraryArithmetic, ZeroShiftMatchesBitwiseRegister) {
    const std::vector<std::uint8_t> zeros(5000, 0);
    for (std::uint32_t reg : {0xFFFFFFFFu, 0x12345678u, 1u, 0x80000000u}) {
        for (std::size_t m : {0, 1, 2, 3, 4, 7, 8, 63, 64, 1000, 4999}) {
            EXPECT_EQ(reference_register_over_zeros(reg, m), reference_crc32c_register(reg, zeros.data(), m))
                << reg << " " << m;
        }
    }
}

// --- Results ---------------------------------------------------------------------------------

TEST(Library, PublishedCheckValuesAndEmptyRanges) {
    EXPECT_EQ(crcpop_crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(crcpop_crc32c(nullptr, 0), 0u);
    EXPECT_EQ(crcpop_crc32c_extend(0xDEADBEEFu, nullptr, 0), 0xDEADBEEFu);
    EXPECT_EQ(crcpop_popcount(nullptr, 0), 0u);
    // RFC 3720's 32 bytes of ones.
    const std::vector<std::uint8_t> ones(32, 0xFF);
    EXPECT_EQ(crcpop_crc32c(ones.data(), ones.size()), 0x62A8AB43u);
    EXPECT_EQ(crcpop_popcount(ones.data(), ones.size()), 256u);
}

TEST(Library, EveryLengthAndOffsetMatchesReferences) {
    const std::vector<std::uint8_t> data = random_bytes(4096 + 64, 14);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n = 0; n <= 1100; n += (n < 300 ? 1 : 37)) {
            const std::uint8_t* p = data.data() + offset;
            ASSERT_EQ(crcpop_crc32c(p, n), reference_crc32c(p, n)) << "n " << n << " offset " << offset;
            ASSERT_EQ(crcpop_popcount(p, n), reference_popcount(p, n)) << "n " << n << " offset " << offset;
        }
    }
    for (std::size_t n : {4096u, 4095u, 4097u - 64u}) {
        EXPECT_EQ(crcpop_crc32c(data.data() + 3, n), reference_crc32c(data.data() + 3, n));
        EXPECT_EQ(crcpop_popcount(data.data() + 3, n), reference_popcount(data.data() + 3, n));
    }
}

TEST(Library, ExtendOverRandomSplitsEqualsWhole) {
    const std::vector<std::uint8_t> data = random_bytes(1 << 16, 3720);
    const std::uint32_t whole = reference_crc32c(data.data(), data.size());
    std::mt19937 gen(9);
    for (int trial = 0; trial < 200; ++trial) {
        std::uint32_t crc = 0;
        std::size_t at = 0;
        while (at < data.size()) {
            // Mostly short pieces, so every size tier of the dispatch takes part.
            const std::size_t limit = (gen() % 4 == 0) ? 20000 : 300;
            const std::size_t piece = std::min<std::size_t>(gen() % limit, data.size() - at);
            crc = crcpop_crc32c_extend(crc, data.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(crc, whole) << "trial " << trial;
    }
}

TEST(Library, CombineEqualsWhole) {
    const std::vector<std::uint8_t> data = random_bytes((1 << 20) + 77, 77);
    const std::size_t total = data.size();
    const std::uint32_t whole = reference_crc32c(data.data(), total);
    for (std::size_t len_b : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8},
                              std::size_t{100}, std::size_t{4096}, std::size_t{65537}, total - 1, total}) {
        const std::size_t len_a = total - len_b;
        const std::uint32_t crc_a = reference_crc32c(data.data(), len_a);
        const std::uint32_t crc_b = reference_crc32c(data.data() + len_a, len_b);
        EXPECT_EQ(crcpop_crc32c_combine(crc_a, crc_b, len_b), whole) << "len_b " << len_b;
    }
}

// B of more than 2^32 bytes: zeros and then a short tail, its CRC and that of A followed by B
// worked out with this file's zero shift.
TEST(Library, CombineAboveFourGiB) {
    const std::vector<std::uint8_t> a = random_bytes(1000, 1), tail = random_bytes(13, 2);
    for (std::uint64_t zeros : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 12345, (std::uint64_t{1} << 40) + 7,
                                ~std::uint64_t{0} >> 3}) {
        const std::uint64_t len_b = zeros + tail.size();
        const std::uint32_t crc_b =
            ~reference_crc32c_register(reference_register_over_zeros(0xFFFFFFFFu, zeros), tail.data(), tail.size());
        const std::uint32_t reg_a = reference_crc32c_register(0xFFFFFFFFu, a.data(), a.size());
        const std::uint32_t whole =
            ~reference_crc32c_register(reference_register_over_zeros(reg_a, zeros), tail.data(), tail.size());
        EXPECT_EQ(crcpop_crc32c_combine(~reg_a, crc_b, len_b), whole) << "zeros " << zeros;
    }
}

// Extending over zeros, against the bit-at-a-time register run over a buffer of zeros: n = 0
// gives the CRC back, and every length to a few KiB, from CRCs of nothing, of data and of all ones.
TEST(Library, ZerosMatchBitwiseReference) {
    const std::vector<std::uint8_t> zeros(70000, 0), data = random_bytes(333, 22);
    for (std::uint32_t crc : {0u, 0xFFFFFFFFu, 0x80000000u, 1u, reference_crc32c(data.data(), data.size())}) {
        EXPECT_EQ(crcpop_crc32c_zeros(crc, 0), crc);
        for (std::size_t n = 1; n <= zeros.size(); n += (n < 1100 ? 1 : n / 3)) {
            const std::uint32_t expected = ~reference_crc32c_register(~crc, zeros.data(), n);
            ASSERT_EQ(crcpop_crc32c_zeros(crc, n), expected) << "crc " << crc << " n " << n;
            ASSERT_EQ(crcpop::crc32c_zeros(crc, std::uint64_t{n}), expected) << "crc " << crc << " n " << n;
        }
    }
    // A CRC of data followed by zeros, as one buffer.
    std::vector<std::uint8_t> padded = data;
    padded.resize(data.size() + 4099, 0);
    EXPECT_EQ(crcpop_crc32c_zeros(reference_crc32c(data.data(), data.size()), 4099),
              reference_crc32c(padded.data(), padded.size()));
}

// Runs of 2^32 bytes and more, two ways apart from the library's arithmetic: this file's zero
// shift, and the period of x modulo P (2^31 - 1, a prime, so 8n is a multiple of it exactly when
// n is), which brings a huge run back to a short one the bitwise register can walk.
TEST(Library, ZerosAboveFourGiB) {
    constexpr std::uint64_t period = (std::uint64_t{1} << 31) - 1;
    ASSERT_EQ(reference_x_to_8n(period), 1u);
    ASSERT_NE(reference_x_to_8n(1), 1u);
    const std::vector<std::uint8_t> zeros(1000, 0);
    for (std::uint32_t crc : {0u, 0xFFFFFFFFu, 0x2545F491u}) {
        for (std::uint64_t n : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1, (std::uint64_t{1} << 32) - 1,
                                (std::uint64_t{1} << 40) + 7, ~std::uint64_t{0} >> 3, ~std::uint64_t{0}}) {
            const std::uint32_t expected = ~reference_register_over_zeros(~crc, n);
            EXPECT_EQ(crcpop::crc32c_zeros(crc, n), expected) << "crc " << crc << " n " << n;
            if (n <= SIZE_MAX) {
                EXPECT_EQ(crcpop_crc32c_zeros(crc, static_cast<std::size_t>(n)), expected)
                    << "crc " << crc << " n " << n;
            }
        }
        for (std::uint64_t times : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{1} << 20,
                                    (std::uint64_t{1} << 33) - 5}) {
            for (std::size_t rest : {std::size_t{0}, std::size_t{1}, std::size_t{999}}) {
                const std::uint64_t n = times * period + rest;
                const std::uint32_t expected = ~reference_crc32c_register(~crc, zeros.data(), rest);
                EXPECT_EQ(crcpop::crc32c_zeros(crc, n), expected) << "crc " << crc << " n " << n;
                if (n <= SIZE_MAX) {
                    EXPECT_EQ(crcpop_crc32c_zeros(crc, static_cast<std::size_t>(n)), expected) << "n " << n;
                }
            }
        }
    }
}

// The copy through the API (its every length and offset are the copy suites', which take the
// library's entry point as they take the kernels): from a CRC of nothing, continuing one, an
// empty range at null pointers, and the C++ overload over spans of either length.
TEST(Library, CopyReturnsTheCrcOfWhatItCopied) {
    const std::vector<std::uint8_t> data = random_bytes(5000, 23);
    std::vector<std::uint8_t> copy(5000, 0);
    const std::uint32_t whole = reference_crc32c(data.data(), data.size());
    EXPECT_EQ(crcpop_crc32c_copy(copy.data(), data.data(), data.size(), 0), whole);
    EXPECT_EQ(copy, data);
    std::fill(copy.begin(), copy.end(), std::uint8_t{0});
    const std::uint32_t head = crcpop_crc32c_copy(copy.data(), data.data(), 1234, 0);
    EXPECT_EQ(crcpop_crc32c_copy(copy.data() + 1234, data.data() + 1234, data.size() - 1234, head), whole);
    EXPECT_EQ(copy, data);
    EXPECT_EQ(crcpop_crc32c_copy(nullptr, nullptr, 0, 0xDEADBEEFu), 0xDEADBEEFu);

    const auto* bytes = reinterpret_cast<const std::byte*>(data.data());
    std::vector<std::byte> out(100, std::byte{0x77});
    // Only as many bytes as the destination holds, and all of a shorter source.
    EXPECT_EQ(crcpop::crc32c_copy(out, std::span(bytes, 300)), reference_crc32c(data.data(), 100));
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 100), 0);
    std::fill(out.begin(), out.end(), std::byte{0x77});
    EXPECT_EQ(crcpop::crc32c_copy(out, std::span(bytes, 60), crcpop_crc32c(data.data(), 0)),
              reference_crc32c(data.data(), 60));
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 60), 0);
    EXPECT_EQ(out[60], std::byte{0x77});
}

// The run-time version is the headers' string, and that string is their three numbers.
TEST(Library, VersionMatchesTheVersionMacros) {
    const std::string numbers = std::to_string(CRCPOP_VERSION_MAJOR) + "." + std::to_string(CRCPOP_VERSION_MINOR) +
                                "." + std::to_string(CRCPOP_VERSION_PATCH);
    EXPECT_EQ(numbers, CRCPOP_VERSION);
    EXPECT_STREQ(crcpop_version(), CRCPOP_VERSION);
    EXPECT_STREQ(crcpop::version(), CRCPOP_VERSION);
}

TEST(Library, CppOverloadsMatchTheCApi) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    const std::span<const std::byte> span(bytes, text.size());
    const std::uint32_t crc = crcpop_crc32c(text.data(), text.size());
    EXPECT_EQ(crcpop::crc32c(text), crc);
    EXPECT_EQ(crcpop::crc32c(span), crc);
    EXPECT_EQ(crcpop::crc32c_extend(crcpop::crc32c(span.first(10)), span.subspan(10)), crc);
    EXPECT_EQ(
        crcpop::crc32c_extend(crcpop::crc32c(std::string_view(text).substr(0, 4)), std::string_view(text).substr(4)),
        crc);
    EXPECT_EQ(crcpop::crc32c_combine(crcpop::crc32c(span.first(7)), crcpop::crc32c(span.subspan(7)), text.size() - 7),
              crc);
    EXPECT_EQ(crcpop::popcount(text), crcpop_popcount(text.data(), text.size()));
    EXPECT_EQ(crcpop::popcount(span),
              reference_popcount(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_STREQ(crcpop::crc32c_kernel(100), crcpop_crc32c_kernel(100));
    EXPECT_STREQ(crcpop::popcount_kernel(100), crcpop_popcount_kernel(100));
    EXPECT_STREQ(crcpop::crc32c_copy_kernel(100), crcpop_crc32c_copy_kernel(100));
}

// --- What is chosen ----------------------------------------------------------------------------

TEST(Library, ChoosesOnlyServableKernelsThisProcessorRuns) {
    const crcpop::cpu::Features features = crcpop::cpu::detect();
    const std::size_t sizes[] = {0, 1, 7, 64, 100, 200, 512, 4096, 65536, 1u << 20, std::size_t(-1)};
    for (std::size_t n : sizes) {
        for (bool crc : {true, false}) {
            const char* id = crc ? crcpop_crc32c_kernel(n) : crcpop_popcount_kernel(n);
            ASSERT_NE(id, nullptr);
            const crcpop::KernelEntry* e = crcpop::find_measured(id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_EQ(e->op, crc ? crcpop::Operation::crc32c : crcpop::Operation::popcount) << id;
            EXPECT_TRUE(e->servable) << id;
            EXPECT_TRUE(features.can_run(e->needs)) << id;
        }
        // The copy's: a servable copy kernel that runs here, or memcpy followed by the CRC-32C.
        const char* id = crcpop_crc32c_copy_kernel(n);
        ASSERT_NE(id, nullptr);
        if (std::string(id) == "memcpy") continue;
        const crcpop::KernelEntry* e = crcpop::find_measured(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->op, crcpop::Operation::copy) << id;
        EXPECT_TRUE(e->servable) << id;
        EXPECT_TRUE(features.can_run(e->needs)) << id;
    }
}

// What the catalogue marks servable must be ours, exact, and have its register form (CRC-32C) or
// its wide form (population count), which the dispatch calls.
TEST(Library, ServableMarksAreConsistent) {
    int servable[2] = {0, 0};
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) {
        if (e.owner == crcpop::Owner::library) {
            EXPECT_FALSE(e.servable) << e.id;
        }
        if (!e.servable) continue;
        EXPECT_EQ(e.owner, crcpop::Owner::ours) << e.id;
        EXPECT_EQ(e.reach, crcpop::Reach::exact) << e.id;
        EXPECT_NE(e.op, crcpop::Operation::read) << e.id;
        if (e.op == crcpop::Operation::crc32c) {
            EXPECT_NE(e.register_kernel, nullptr) << e.id;
        }
        if (e.op == crcpop::Operation::popcount) {
            EXPECT_NE(e.wide_kernel, nullptr) << e.id;
        }
        if (e.op == crcpop::Operation::copy) {
            EXPECT_NE(e.copy_kernel, nullptr) << e.id;
            EXPECT_FALSE(e.copy_alone) << e.id;
        }
        if (e.needs == 0 && (e.op == crcpop::Operation::crc32c || e.op == crcpop::Operation::popcount)) {
            ++servable[e.op == crcpop::Operation::popcount];
        }
    }
    // Every processor gets a kernel of each operation (the copy's fallback is the library's own).
    EXPECT_GT(servable[0], 0);
    EXPECT_GT(servable[1], 0);
}

// The dispatch serves, at every length, the kernel the choice names for this processor: every
// length to 4 KiB, and each power of two, one below and one above it, its midpoint and the
// lengths around every threshold of the tables, where a class's split would be.
TEST(Library, ServesWhatTheChoiceNamesAtEveryLength) {
    const crcpop::cpu::Features features = crcpop::cpu::detect();
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 4096; ++n) sizes.push_back(n);
    for (unsigned k = 12; k < 8 * sizeof(std::size_t); ++k) {
        const std::size_t p = std::size_t{1} << k;
        for (const std::size_t n : {p - 1, p, p + 1, p + p / 4, p + p / 2, p + p / 2 + 1, p + p / 4 * 3})
            sizes.push_back(n);
    }
    const struct {
        crcpop::Operation op;
        const char* env;
        const char* (*named)(std::size_t);
        std::size_t exact_below;  // the library serves longer ranges in pieces of half this
    } ops[] = {
        {crcpop::Operation::crc32c, "CRCPOP_CRC32C_KERNEL", crcpop_crc32c_kernel, std::size_t{1} << 31 << 1},
        {crcpop::Operation::popcount, "CRCPOP_POPCOUNT_KERNEL", crcpop_popcount_kernel, std::size_t{1} << 29},
        {crcpop::Operation::copy, "CRCPOP_CRC32C_COPY_KERNEL", crcpop_crc32c_copy_kernel, std::size_t{1} << 31 << 1},
    };
    for (const auto& o : ops) {
        for (std::size_t n : sizes) {
            const std::size_t asked = n;
            if (o.exact_below != 0 && n >= o.exact_below) n = o.exact_below / 2;
            const crcpop::KernelEntry* e = crcpop::lib::choose(o.op, features, n, std::getenv(o.env));
            ASSERT_STREQ(o.named(asked), e != nullptr ? e->id : "memcpy") << asked << " bytes";
        }
    }
}

// Both the first call of each operation, from many threads at the same moment (the test runs in
// a process of its own under CTest, so these are the process's first calls).
TEST(Library, ManyThreadsMakingTheirFirstCallAtOnce) {
    const std::vector<std::uint8_t> data = random_bytes(3000, 5);
    const std::uint32_t crc = reference_crc32c(data.data(), data.size());
    const std::uint64_t bits = reference_popcount(data.data(), data.size());
    constexpr int threads = 32;
    std::atomic<int> waiting{threads};
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0) {
            }
            const std::size_t n = data.size() - static_cast<std::size_t>(t);
            if (t % 2 == 0) {
                if (crcpop_crc32c(data.data(), data.size()) != crc) wrong.fetch_add(1);
                if (crcpop_popcount(data.data(), n) != reference_popcount(data.data(), n)) wrong.fetch_add(1);
            } else {
                if (crcpop_popcount(data.data(), data.size()) != bits) wrong.fetch_add(1);
                if (crcpop_crc32c(data.data(), n) != reference_crc32c(data.data(), n)) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The dispatch's hot paths take a length's size class from one BSR (CLZ on Arm): the index of the
// highest set bit of every length but 0, which they never give it.
TEST(SizeClass, FastFormIsTheHighestBit) {
    constexpr unsigned bits = 8 * sizeof(std::size_t);
    for (unsigned k = 0; k < bits; ++k) {
        const std::size_t power = std::size_t{1} << k;
        for (const std::size_t n : {power - 1, power, power + 1, power | (power >> 1), power | (power - 1)}) {
            if (n == 0) continue;
            unsigned highest = 0;
            for (unsigned b = 0; b < bits; ++b) {
                if (n >> b & 1) highest = b;
            }
            EXPECT_EQ(crcpop::fast_size_class(n), highest) << n;
            EXPECT_EQ(crcpop::size_class(n), highest) << n;
        }
    }
    EXPECT_EQ(crcpop::size_class(0), 0u);
}

#if defined(__linux__)
// A range one kernel call cannot take, of zero pages with a few bytes set: more than 4 GiB in the
// x86-64 build, more than 2 GiB in the 32-bit ones (whose lengths from 2^31 up take the dispatch's
// long paths). The library walks it in pieces (2^31 bytes for CRC-32C, 2^28 for the count), and
// the bytes set straddle those pieces' edges.
TEST(LibraryLarge, RangeBeyondOneKernelCall) {
    constexpr std::uint64_t size = sizeof(std::size_t) == 8 ? (std::uint64_t{1} << 32) + (1u << 20) + 7
                                                            : (std::uint64_t{1} << 31) + (1u << 20) + 7;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) GTEST_SKIP() << "no address space for a " << size << "-byte mapping";
    auto* p = static_cast<std::uint8_t*>(map);
    const std::pair<std::uint64_t, std::uint8_t> marks[] = {{0, 0x01},
                                                            {(1u << 28) - 1, 0xFF},
                                                            {1u << 28, 0x80},
                                                            {(1u << 31) - 1, 0x5A},
                                                            {1u << 31, 0xA5},
                                                            {(std::uint64_t{1} << 32) - 1, 0x3C},
                                                            {std::uint64_t{1} << 32, 0xC3},
                                                            {size - 1, 0x7E}};
    std::uint64_t bits = 0;
    std::uint32_t reg = 0xFFFFFFFFu;
    std::uint64_t at = 0;
    for (const auto& [where, value] : marks) {
        if (where >= size || where < at) continue;
        p[where] = value;
        bits += static_cast<std::uint64_t>(__builtin_popcount(value));
        reg = reference_register_over_zeros(reg, where - at);
        reg = reference_crc32c_register(reg, &value, 1);
        at = where + 1;
    }
    reg = reference_register_over_zeros(reg, size - at);
    EXPECT_EQ(crcpop_popcount(p, size), bits);
    EXPECT_EQ(crcpop_crc32c(p, size), ~reg);
    // The same range in two calls that split it off the pieces' edges.
    const std::size_t split = (std::size_t{1} << 30) + 12345;
    EXPECT_EQ(crcpop_crc32c_extend(crcpop_crc32c(p, split), p + split, size - split), ~reg);
    munmap(map, size);
}
#endif

}  // namespace
