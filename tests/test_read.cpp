// The read-ceiling kernels, taken from the catalogue: each must load every byte of its range
// and nothing else, which the XOR fold of its words makes visible.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "guarded.h"
#include "reference.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace {

using crcpop::KernelEntry;
using crcpop::cpu::Extension;

// Byte i of the range lands in bits 8 (i mod 4) to 8 (i mod 4) + 7: the XOR of the range's
// little-endian words counted from p, the last one padded with zeros.
std::uint32_t reference_fold(const std::uint8_t* p, std::size_t n) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= std::uint32_t{p[i]} << (8 * (i % 4));
    return x;
}

// Whether this processor and its OS let an extension run. GCC's runtime check reads CPUID and,
// for the AVX family, XCR0 through XGETBV when OSXSAVE is set; cpu::detect() replaces it here
// once it is on main.
bool usable(Extension e) {
    switch (e) {
        case Extension::sse2: return __builtin_cpu_supports("sse2");
        case Extension::sse3: return __builtin_cpu_supports("sse3");
        case Extension::ssse3: return __builtin_cpu_supports("ssse3");
        case Extension::sse41: return __builtin_cpu_supports("sse4.1");
        case Extension::sse42: return __builtin_cpu_supports("sse4.2");
        case Extension::popcnt: return __builtin_cpu_supports("popcnt");
        case Extension::pclmulqdq: return __builtin_cpu_supports("pclmul");
        case Extension::avx: return __builtin_cpu_supports("avx");
        case Extension::avx2: return __builtin_cpu_supports("avx2");
        case Extension::bmi1: return __builtin_cpu_supports("bmi");
        case Extension::bmi2: return __builtin_cpu_supports("bmi2");
        case Extension::vpclmulqdq: return __builtin_cpu_supports("vpclmulqdq");
        default: return false;
    }
}

std::vector<const KernelEntry*> read_entries() {
    std::vector<const KernelEntry*> out;
    for (const KernelEntry& e : crcpop::catalogue()) {
        if (e.op == crcpop::Operation::read) out.push_back(&e);
    }
    return out;
}

class ReadKernel : public testing::TestWithParam<const KernelEntry*> {
protected:
    void SetUp() override {
        for (unsigned bit = 0; bit < static_cast<unsigned>(Extension::count); ++bit) {
            const auto e = static_cast<Extension>(bit);
            if ((GetParam()->needs & crcpop::cpu::bit(e)) != 0 && !usable(e)) {
                GTEST_SKIP() << GetParam()->id << " needs " << crcpop::cpu::extension_name(e)
                             << ", which this processor or its OS does not provide";
            }
        }
    }
    std::uint32_t run(const std::uint8_t* p, std::uint32_t n) const { return GetParam()->kernel(p, n); }
};

constexpr std::uint32_t max_offset = 63;
constexpr std::uint32_t max_length = 1100;

TEST_P(ReadKernel, MatchesTheFoldAtEveryLengthAndOffset) {
    alignas(64) static std::uint8_t data[max_offset + max_length + 64];
    fill_random(data, sizeof data, 13);
    for (std::uint32_t offset = 0; offset <= max_offset; ++offset) {
        const std::uint8_t* const p = data + offset;
        std::uint32_t expected = 0;  // the fold of the first n bytes, extended a byte per length
        for (std::uint32_t n = 0; n <= max_length; ++n) {
            if (n > 0) expected ^= std::uint32_t{p[n - 1]} << (8 * ((n - 1) % 4));
            ASSERT_EQ(run(p, n), expected) << "offset " << offset << ", length " << n;
        }
    }
}

TEST_P(ReadKernel, MatchesTheFoldOnLargeRanges) {
    constexpr std::uint32_t largest = (4u << 20) + 131;
    std::vector<std::uint8_t> buffer(largest + 64);
    fill_random(buffer.data(), buffer.size(), 14);
    for (const std::uint32_t n : {(1u << 20) + 1, (1u << 20) + 126, largest}) {
        for (const std::uint32_t offset : {0u, 1u, 3u, 33u}) {
            const std::uint8_t* const p = buffer.data() + offset;
            ASSERT_EQ(run(p, n), reference_fold(p, n)) << "offset " << offset << ", length " << n;
        }
    }
}

// Flush against an inaccessible page at either end: a load of one byte outside faults.
TEST_P(ReadKernel, StaysInsideAGuardedWindow) {
    std::uint8_t* const window = guarded_window();
    std::uint8_t* const end = window + guarded_window_size;
    fill_random(window, guarded_window_size, 15);
    for (std::uint32_t n = 0; n <= max_length; ++n) {
        ASSERT_EQ(run(window, n), reference_fold(window, n)) << "at the start, length " << n;
        ASSERT_EQ(run(end - n, n), reference_fold(end - n, n)) << "at the end, length " << n;
    }
}

// A range that ends exactly where its heap block ends, with the bytes before it poisoned down
// to the granule that holds p: in the AddressSanitizer build any load outside the range that
// stays within a page is caught here; elsewhere this is one more check of the results.
TEST_P(ReadKernel, ReadsNothingOutsideItsHeapRange) {
    for (std::uint32_t offset = 0; offset <= max_offset; ++offset) {
        for (std::uint32_t n = 0; n <= 300; ++n) {
            const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[offset + n]);
            fill_random(block.get(), offset + n, offset * 1000 + n);
            const std::uint8_t* const p = block.get() + offset;
            const std::uint32_t expected = reference_fold(p, n);
#ifdef __SANITIZE_ADDRESS__
            ASAN_POISON_MEMORY_REGION(block.get(), offset);
#endif
            const std::uint32_t got = run(p, n);
#ifdef __SANITIZE_ADDRESS__
            ASAN_UNPOISON_MEMORY_REGION(block.get(), offset);
#endif
            ASSERT_EQ(got, expected) << "offset " << offset << ", length " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ReadKernel, testing::ValuesIn(read_entries()),
                         [](const testing::TestParamInfo<const KernelEntry*>& info) {
                             return std::string(info.param->id);
                         });

}  // namespace
