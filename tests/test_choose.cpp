// SPDX-License-Identifier: BSD-3-Clause
// The library's choice for processors this one need not be: each processor's CPUID words (those
// the decoder's tests use), decoded, and the kernel lib::choose gives at each side of every
// threshold of this build's tables, against the choices written out here by size.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "choice_suite.h"
#include "cpuid_words.h"
#include "lib/choose.h"
// The tables' checks are constant expressions over the catalogue's kernel pointers, which GCC
// cannot evaluate under the sanitizers (the library's own objects are built without them).
#if !defined(__SANITIZE_ADDRESS__)
#include "lib/preference.h"
#define CRCPOP_CONSTANT_TABLES 1
#endif

namespace {

using crcpop::Operation;
using crcpop::cpu::CpuidWords;
using namespace cpuid_words;

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

using X86Case = ChoiceCase<CpuidWords>;

CpuidWords without_ymm_state(CpuidWords w) {
    w.xcr0 = 0x3;  // x87 and SSE only
    return w;
}

// Each threshold of this build's tables: its two sides are probed, with 0 and the largest size.
#if defined(__x86_64__)
const std::vector<std::size_t> crc32c_edges = {16, 128, 2 * KiB, 16 * KiB, 1 * MiB, 32 * MiB, 64 * MiB};
const std::vector<std::size_t> popcount_edges = {16, 32, 1 * KiB};
#else
const std::vector<std::size_t> crc32c_edges = {16, 4 * KiB, 16 * KiB, 16 * MiB, 64 * MiB};
const std::vector<std::size_t> popcount_edges = {16, 64, 1 * KiB};
#endif
const std::vector<std::size_t> copy_edges = {64, 256, 16 * KiB, 16 * MiB};

const std::vector<std::size_t>& edges_of(Operation op) {
    return op == Operation::crc32c ? crc32c_edges : op == Operation::popcount ? popcount_edges : copy_edges;
}

std::vector<X86Case> cases() {
    const Operation crc = Operation::crc32c, pop = Operation::popcount, copy = Operation::copy;
    const std::vector<Stretch> copy_memcpy = {{0, "memcpy"}};
#if defined(__x86_64__)
    const std::vector<Stretch> copy_vpclmul = {
        {0, "memcpy"}, {64, "copy_vpclmul"}, {16 * KiB, "copy_fused"}, {16 * MiB, "copy_vpclmul_stream"}};
#else
    const std::vector<Stretch> copy_vpclmul = {{0, "memcpy"}, {64, "copy_vpclmul"}, {16 * MiB, "copy_vpclmul_stream"}};
#endif
    const std::vector<Stretch> copy_avx512 = {
        {0, "memcpy"}, {64, "copy_vpclmul"}, {256, "copy_avx512"}, {16 * MiB, "copy_avx512_stream"}};
    const std::vector<Stretch> slicing = {{0, "crc32c_slicing_by_8_const"}}, table = {{0, "popcount_table"}};
#if defined(__x86_64__)
    const std::vector<Stretch> crc_sse42_pclmul = {{0, "crc32c_hw64"}, {128, "crc32c_hw_3way"}};
    const std::vector<Stretch> crc_vpclmul = {{0, "crc32c_hw64"}, {16, "crc32c_fused"}, {32 * MiB, "crc32c_vpclmul"}};
    const std::vector<Stretch> pop_popcnt = {{0, "popcount_hw"}, {16, "popcount_hw64_unrolled"}};
    const std::vector<Stretch> pop_avx2 = {{0, "popcount_hw"},
                                           {16, "popcount_hw64_unrolled"},
                                           {32, "popcount_avx2_lookup"},
                                           {1 * KiB, "popcount_avx2_harley_seal"}};
    const std::vector<Stretch> crc_avx512 = {
        {0, "crc32c_avx512_vpclmul"},       {1 * KiB, "crc32c_avx512_mixed"},
        {16 * KiB, "crc32c_avx512_fused"},  {1 * MiB, "crc32c_avx512_fused_prefetch"},
        {32 * MiB, "crc32c_avx512_stream"}, {64 * MiB, "crc32c_avx512_stream_nta"}};
    const std::vector<Stretch> pop_avx512 = {{0, "popcount_avx512"}};
#else
    const std::vector<Stretch> crc_sse42_pclmul = {{0, "crc32c_hw_3way"}, {16, "crc32c_clmul"}};
    const std::vector<Stretch> crc_vpclmul = {
        {0, "crc32c_hw_3way"}, {16, "crc32c_vpclmul"}, {4 * KiB, "crc32c_fused"}, {16 * MiB, "crc32c_vpclmul"}};
    const std::vector<Stretch> pop_popcnt = {{0, "popcount_hw"}};
    const std::vector<Stretch> pop_avx2 = {
        {0, "popcount_hw"}, {64, "popcount_avx2_lookup"}, {1 * KiB, "popcount_avx2_harley_seal"}};
    const std::vector<Stretch> crc_avx512 = {
        {0, "crc32c_avx512_vpclmul"}, {16 * KiB, "crc32c_avx512_stream"}, {64 * MiB, "crc32c_avx512_stream_nta"}};
    const std::vector<Stretch> pop_avx512 = {{0, "popcount_hw"}, {16, "popcount_avx512"}};
#endif
    return {
        {"Conroe", conroe(), crc, nullptr, slicing},
        {"Conroe", conroe(), pop, nullptr, table},
        {"Westmere", westmere(), crc, nullptr, crc_sse42_pclmul},
        {"Westmere", westmere(), pop, nullptr, pop_popcnt},
        // AVX2 but no VPCLMULQDQ: the CRC is Westmere's.
        {"Haswell", haswell(), crc, nullptr, crc_sse42_pclmul},
        {"Haswell", haswell(), pop, nullptr, pop_avx2},
        {"IceLake", icelake(xcr0_with_avx512), crc, nullptr, crc_avx512},
        {"IceLake", icelake(xcr0_with_avx512), pop, nullptr, pop_avx512},
        // AVX-512 reported, but only the YMM state enabled: the AVX2 kernels.
        {"IceLakeWithoutZmmState", icelake(xcr0_x87_sse_ymm), crc, nullptr, crc_vpclmul},
        {"IceLakeWithoutZmmState", icelake(xcr0_x87_sse_ymm), pop, nullptr, pop_avx2},
        {"Zen3", zen3_guest(), crc, nullptr, crc_vpclmul},
        {"Zen3", zen3_guest(), pop, nullptr, pop_avx2},
        {"Zen4", zen4_guest(), crc, nullptr, crc_avx512},
        {"Zen4", zen4_guest(), pop, nullptr, pop_avx512},
        // The extensions reported, but no YMM state enabled by the OS: nothing that needs it runs.
        {"Zen3WithoutYmmState", without_ymm_state(zen3_guest()), crc, nullptr, crc_sse42_pclmul},
        {"Zen3WithoutYmmState", without_ymm_state(zen3_guest()), pop, nullptr, pop_popcnt},
        // A forced kernel that runs here serves every size; any other value changes nothing.
        {"HaswellForcedClmul", haswell(), crc, "crc32c_clmul", {{0, "crc32c_clmul"}}},
        {"Zen3ForcedTable", zen3_guest(), pop, "popcount_table", table},
        {"HaswellForcedFusedNotRunnable", haswell(), crc, "crc32c_fused", crc_sse42_pclmul},
        {"Zen4ForcedStream", zen4_guest(), crc, "crc32c_avx512_stream", {{0, "crc32c_avx512_stream"}}},
        {"Zen3ForcedAvx512NotRunnable", zen3_guest(), pop, "popcount_avx512", pop_avx2},
        {"WestmereForcedAvx2NotRunnable", westmere(), pop, "popcount_avx2_lookup", pop_popcnt},
        {"Zen3ForcedOtherOperation", zen3_guest(), crc, "popcount_hw", crc_vpclmul},
        {"Zen3ForcedUnknownId", zen3_guest(), crc, "crc32c_fusd", crc_vpclmul},
        {"Zen3ForcedNotServable", zen3_guest(), pop, "popcount_ssse3", pop_avx2},
        {"Zen3ForcedLibraryEntry", zen3_guest(), crc, "crcpop_crc32c", crc_vpclmul},
        {"Zen3ForcedEmpty", zen3_guest(), pop, "", pop_avx2},
        // The copy: its kernels where VPCLMULQDQ and AVX2 run (the 512-bit ones with AVX-512 and
        // the ZMM state), memcpy and the CRC-32C elsewhere and below their threshold; "memcpy"
        // forces that.
        {"Conroe", conroe(), copy, nullptr, copy_memcpy},
        {"Haswell", haswell(), copy, nullptr, copy_memcpy},
        {"Zen3", zen3_guest(), copy, nullptr, copy_vpclmul},
        {"Zen4", zen4_guest(), copy, nullptr, copy_avx512},
        {"IceLake", icelake(xcr0_with_avx512), copy, nullptr, copy_avx512},
        // AVX-512 reported, but only the YMM state enabled: the 256-bit copies.
        {"IceLakeWithoutZmmState", icelake(xcr0_x87_sse_ymm), copy, nullptr, copy_vpclmul},
        {"Zen3WithoutYmmState", without_ymm_state(zen3_guest()), copy, nullptr, copy_memcpy},
        {"Zen3ForcedMemcpy", zen3_guest(), copy, "memcpy", copy_memcpy},
        {"Zen3ForcedStream", zen3_guest(), copy, "copy_vpclmul_stream", {{0, "copy_vpclmul_stream"}}},
        {"HaswellForcedNotRunnable", haswell(), copy, "copy_vpclmul", copy_memcpy},
        {"Zen3ForcedAvx512NotRunnable", zen3_guest(), copy, "copy_avx512", copy_vpclmul},
        {"Zen4ForcedAvx512Stream", zen4_guest(), copy, "copy_avx512_stream", {{0, "copy_avx512_stream"}}},
        {"Zen3ForcedOtherOperation", zen3_guest(), copy, "crc32c_fused", copy_vpclmul},
    };
}

class Choice : public testing::TestWithParam<X86Case> {};

TEST_P(Choice, IsTheKernelWrittenForEachSideOfEveryThreshold) { expect_choices(GetParam(), edges_of(GetParam().op)); }

INSTANTIATE_TEST_SUITE_P(Processors, Choice, testing::ValuesIn(cases()), case_name<CpuidWords>);

// A threshold between two powers of two: the class it falls in is split there, once. Below 64 B
// (a slot per length) thresholds are free; from there up a second value in one class is refused
// (also at compile time: compile_fail/preference_two_thresholds_in_a_class.cpp).
#if defined(CRCPOP_CONSTANT_TABLES)
TEST(Choice, ThresholdsBetweenPowersOfTwoSplitTheirClassOnce) {
    using crcpop::lib::Preference;
    using crcpop::lib::servable;
    static constexpr Preference split_rows[] = {{servable(Operation::popcount, "popcount_hw"), 320},
                                                {servable(Operation::popcount, "popcount_hw"), 256},
                                                {servable(Operation::popcount, "popcount_table"), 20},
                                                {servable(Operation::popcount, "popcount_table"), 40},
                                                {servable(Operation::popcount, "popcount_table"), 0}};
    static_assert(crcpop::lib::one_split_per_class(split_rows, crcpop::lib::short_lengths));
    static constexpr Preference two_in_one[] = {{servable(Operation::popcount, "popcount_hw"), 320},
                                                {servable(Operation::popcount, "popcount_hw"), 300},
                                                {servable(Operation::popcount, "popcount_table"), 0}};
    static_assert(!crcpop::lib::one_split_per_class(two_in_one, crcpop::lib::short_lengths));
    const struct {
        std::size_t start, split;
    } classes[] = {{64, 0}, {128, 0}, {256, 320}, {512, 0}, {16, 20}, {32, 40}};
    for (const auto& c : classes) EXPECT_EQ(crcpop::lib::split_in_class(split_rows, c.start), c.split) << c.start;
    // The build's tables, as the dispatch reads them: every threshold is a class's start or its split.
    for (const Operation op : {Operation::crc32c, Operation::popcount, Operation::copy}) {
        for (const std::size_t edge : edges_of(op)) {
            const std::size_t start = std::bit_floor(edge);
            EXPECT_TRUE(edge == start || crcpop::lib::split_in_class(op, start) == edge) << edge;
        }
    }
}
#endif

TEST(Choice, HasNoneForTheReadCeiling) {
    EXPECT_EQ(crcpop::lib::choose(Operation::read, crcpop::cpu::decode(zen3_guest()), 64, nullptr), nullptr);
}

}  // namespace
