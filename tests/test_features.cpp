// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/features.h"
#include "cpu/x86/cpuid.h"
#include "cpuid_words.h"
#include "report/platform.h"

namespace {

using crcpop::cpu::CpuidWords;
using crcpop::cpu::decode;
using crcpop::cpu::Extension;
using crcpop::cpu::ExtensionSet;
using crcpop::cpu::Features;
using crcpop::cpu::set_of;
using namespace cpuid_words;

constexpr ExtensionSet up_to_sse42 =
    set_of(Extension::sse2, Extension::sse3, Extension::ssse3, Extension::sse41, Extension::sse42, Extension::popcnt);
constexpr ExtensionSet haswell_set = up_to_sse42 | set_of(Extension::pclmulqdq, Extension::avx, Extension::avx2,
                                                          Extension::bmi1, Extension::bmi2, Extension::lzcnt);
constexpr ExtensionSet avx_state = set_of(Extension::avx, Extension::avx2, Extension::vpclmulqdq);
constexpr ExtensionSet avx512_set =
    set_of(Extension::avx512f, Extension::avx512bw, Extension::avx512vl, Extension::avx512vpopcntdq);

struct FeatureCase {
    const char* name;
    CpuidWords words;
    ExtensionSet reported, usable;
    bool osxsave, rdtscp, invariant_tsc, hypervisor;
    const char* vendor;
    const char* brand;
};

FeatureCase feature_case(const char* name, CpuidWords w, ExtensionSet reported, ExtensionSet usable, bool osxsave,
                         bool rdtscp, bool invariant_tsc, bool hypervisor, const char* vendor, const char* brand) {
    return {name, w, reported, usable, osxsave, rdtscp, invariant_tsc, hypervisor, vendor, brand};
}

const char* const haswell_brand = "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz";

std::vector<FeatureCase> feature_cases() {
    std::vector<FeatureCase> out;
    out.push_back(feature_case("Haswell", haswell(), haswell_set, haswell_set, true, true, true, false, "GenuineIntel",
                               haswell_brand));

    // The AVX2 bit set with OSXSAVE clear: hypervisors and some kernels boot that way. A stale
    // XCR0 word must not count either: the reader never runs XGETBV there.
    CpuidWords w = haswell();
    w.leaf1_ecx &= ~leaf1_ecx::osxsave;
    out.push_back(feature_case("Avx2WithOsxsaveClear", w, haswell_set, haswell_set & ~avx_state, false, true, true,
                               false, "GenuineIntel", haswell_brand));

    // OSXSAVE set, but the OS saves only x87 and SSE state; or YMM without SSE, which XCR0
    // cannot really hold but which must not pass.
    for (const std::uint64_t xcr0 : {std::uint64_t{0x3}, std::uint64_t{0x5}, std::uint64_t{0}}) {
        w = haswell();
        w.xcr0 = xcr0;
        out.push_back(feature_case(xcr0 == 3   ? "Xcr0WithoutYmm"
                                   : xcr0 == 5 ? "Xcr0WithoutSse"
                                               : "Xcr0Zero",
                                   w, haswell_set, haswell_set & ~avx_state, true, true, true, false, "GenuineIntel",
                                   haswell_brand));
    }

    // Leaf 7 above the maximum: its words (left here as a processor might answer) are not read.
    w = haswell();
    w.max_leaf = 6;
    const ExtensionSet no_leaf7 = haswell_set & ~set_of(Extension::avx2, Extension::bmi1, Extension::bmi2);
    out.push_back(
        feature_case("MaxLeafBelow7", w, no_leaf7, no_leaf7, true, true, true, false, "GenuineIntel", haswell_brand));
    // Leaf 1 above the maximum too: only the vendor is known.
    w.max_leaf = 0;
    out.push_back(feature_case("MaxLeaf0", w, set_of(Extension::lzcnt), set_of(Extension::lzcnt), false, true, true,
                               false, "GenuineIntel", haswell_brand));

    // No extended leaf beyond 0x80000000: no LZCNT, RDTSCP, invariant TSC or brand.
    w = haswell();
    w.max_extended_leaf = 0x80000000u;
    const ExtensionSet no_ext = haswell_set & ~set_of(Extension::lzcnt);
    out.push_back(
        feature_case("MaxExtendedLeaf80000000", w, no_ext, no_ext, true, false, false, false, "GenuineIntel", ""));
    // Without extended leaves, 0x80000000 answers with a basic leaf's EAX.
    w.max_extended_leaf = 0x0000000Du;
    out.push_back(feature_case("NoExtendedLeaves", w, no_ext, no_ext, true, false, false, false, "GenuineIntel", ""));
    // The brand string but not leaf 0x80000007.
    w.max_extended_leaf = 0x80000004u;
    out.push_back(feature_case("MaxExtendedLeaf80000004", w, haswell_set, haswell_set, true, true, false, false,
                               "GenuineIntel", haswell_brand));

    // AMD Zen 3 as a guest, as on this machine: VPCLMULQDQ, ABM, and the hypervisor bit.
    w = zen3_guest();
    const ExtensionSet zen3 = haswell_set | set_of(Extension::vpclmulqdq);
    out.push_back(feature_case("AmdZen3Guest", w, zen3, zen3, true, true, true, true, "AuthenticAMD",
                               "AMD EPYC 7B13 64-Core Processor"));
    // The same guest where the hypervisor left XSAVE off: VPCLMULQDQ goes with the AVX state.
    w.leaf1_ecx &= ~(leaf1_ecx::osxsave | leaf1_ecx::xsave);
    out.push_back(feature_case("AmdZen3GuestWithoutXsave", w, zen3, zen3 & ~avx_state, false, true, true, true,
                               "AuthenticAMD", "AMD EPYC 7B13 64-Core Processor"));

    // Another maker, before SSE4: a VIA Nano. Its brand fills all 48 bytes with no NUL.
    w = words("CentaurHauls", "VIA Nano processor U2250 (1.6GHz Capable)      X");
    w.leaf1_ecx = leaf1_ecx::sse3 | leaf1_ecx::ssse3;
    w.leaf1_edx = leaf1_edx_sse2;
    w.max_leaf = 0xA;
    const ExtensionSet nano = set_of(Extension::sse2, Extension::sse3, Extension::ssse3);
    out.push_back(feature_case("ViaNano", w, nano, nano, false, false, false, false, "CentaurHauls",
                               "VIA Nano processor U2250 (1.6GHz Capable)      X"));

    // Hygon under a hypervisor that passes on only SSE2 and POPCNT.
    w = words("HygonGenuine", "");
    w.leaf1_ecx = leaf1_ecx::popcnt | leaf1_ecx::hypervisor;
    w.leaf1_edx = leaf1_edx_sse2;
    out.push_back(feature_case("HygonGuest", w, set_of(Extension::sse2, Extension::popcnt),
                               set_of(Extension::sse2, Extension::popcnt), false, false, false, true, "HygonGenuine",
                               ""));

    // The older processors the library's choice is tested for: Core 2 with SSSE3 and nothing
    // later, no XSAVE and no RDTSCP; Westmere with SSE4.2, POPCNT and PCLMULQDQ but no AVX.
    const ExtensionSet conroe_set = set_of(Extension::sse2, Extension::sse3, Extension::ssse3);
    out.push_back(feature_case("Conroe", conroe(), conroe_set, conroe_set, false, false, false, false, "GenuineIntel",
                               "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz"));
    const ExtensionSet westmere_set = up_to_sse42 | set_of(Extension::pclmulqdq);
    out.push_back(feature_case("Westmere", westmere(), westmere_set, westmere_set, false, true, true, false,
                               "GenuineIntel", "Intel(R) Xeon(R) CPU           X5670  @ 2.93GHz"));
    // Zen 4 as a guest: Zen 3 with AVX-512 and its register state.
    const ExtensionSet zen4 = haswell_set | set_of(Extension::vpclmulqdq) | avx512_set;
    out.push_back(feature_case("AmdZen4Guest", zen4_guest(), zen4, zen4, true, true, true, true, "AuthenticAMD",
                               "AMD EPYC 9B14 96-Core Processor"));

    // AVX-512 needs the opmask and both ZMM parts of the state too.
    const ExtensionSet ice = haswell_set | set_of(Extension::vpclmulqdq) | avx512_set;
    out.push_back(feature_case("IcelakeWithZmmState", icelake(xcr0_with_avx512), ice, ice, true, true, true, false,
                               "GenuineIntel", "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz"));
    out.push_back(feature_case("IcelakeWithoutZmmState", icelake(xcr0_x87_sse_ymm), ice, ice & ~avx512_set, true, true,
                               true, false, "GenuineIntel", "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz"));
    out.push_back(feature_case("IcelakeWithoutHighZmm", icelake(0x67), ice, ice & ~avx512_set, true, true, true, false,
                               "GenuineIntel", "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz"));
    out.push_back(feature_case("IcelakeWithoutOpmask", icelake(0xC7), ice, ice & ~avx512_set, true, true, true, false,
                               "GenuineIntel", "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz"));
    // ZMM state without YMM state enables nothing of either.
    out.push_back(feature_case("IcelakeZmmWithoutYmm", icelake(0xE3), ice, ice & ~avx512_set & ~avx_state, true, true,
                               true, false, "GenuineIntel", "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz"));
    return out;
}

std::string names(ExtensionSet set) {
    std::string out;
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        if (set & (ExtensionSet{1} << e)) {
            out += out.empty() ? "" : " ";
            out += crcpop::cpu::extension_name(static_cast<Extension>(e));
        }
    }
    return out.empty() ? "nothing" : out;
}

class DecodeWords : public testing::TestWithParam<FeatureCase> {};

TEST_P(DecodeWords, GivesTheExtensionsAndFactsOfItsProcessor) {
    const FeatureCase& c = GetParam();
    const Features f = decode(c.words);
    EXPECT_EQ(names(f.reported), names(c.reported)) << "reported";
    EXPECT_EQ(names(f.usable), names(c.usable)) << "usable";
    EXPECT_EQ(f.osxsave, c.osxsave);
    EXPECT_EQ(f.rdtscp, c.rdtscp);
    EXPECT_EQ(f.invariant_tsc, c.invariant_tsc);
    EXPECT_EQ(f.hypervisor, c.hypervisor);
    EXPECT_STREQ(f.vendor, c.vendor);
    EXPECT_STREQ(f.brand, c.brand);
    // What a kernel may run and why not are the two sets above, extension by extension.
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        const ExtensionSet one = ExtensionSet{1} << e;
        const char* const name = crcpop::cpu::extension_name(static_cast<Extension>(e));
        EXPECT_EQ(f.can_run(one), (c.usable & one) != 0) << name;
        EXPECT_EQ(f.missing_in_cpu(one), c.reported & one ? 0 : one) << name;
        EXPECT_EQ(f.missing_os_state(one), (c.reported & ~c.usable) & one) << name;
    }
    EXPECT_TRUE(f.can_run(0));
    EXPECT_EQ(f.can_run(c.usable), true);
    EXPECT_EQ(f.can_run(c.reported), c.reported == c.usable);
}

INSTANTIATE_TEST_SUITE_P(Processors, DecodeWords, testing::ValuesIn(feature_cases()),
                         [](const testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

TEST(ExtensionName, NamesEveryExtension) {
    EXPECT_STREQ(crcpop::cpu::extension_name(Extension::sse42), "SSE4.2");
    EXPECT_STREQ(crcpop::cpu::extension_name(Extension::avx512vpopcntdq), "AVX-512VPOPCNTDQ");
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        EXPECT_STRNE(crcpop::cpu::extension_name(static_cast<Extension>(e)), "?") << e;
    }
}

// The bit --list shows for an extension is the one the decoder reads: that bit alone in its
// word decodes to that extension alone.
TEST(FeatureBit, IsTheBitTheDecoderReads) {
    const crcpop::cpu::FeatureBit sse42 = crcpop::cpu::feature_bit(Extension::sse42);
    EXPECT_STREQ(sse42.word, "leaf 1 ECX");
    EXPECT_EQ(sse42.bit, 20u);
    const crcpop::cpu::FeatureBit lzcnt = crcpop::cpu::feature_bit(Extension::lzcnt);
    EXPECT_STREQ(lzcnt.word, "leaf 0x80000001 ECX");
    EXPECT_EQ(lzcnt.bit, 5u);
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        const auto ext = static_cast<Extension>(e);
        const crcpop::cpu::FeatureBit where = crcpop::cpu::feature_bit(ext);
        CpuidWords w = words("GenuineIntel", "");
        w.leaf1_ecx = leaf1_ecx::osxsave;
        w.xcr0 = xcr0_with_avx512;
        const std::string word = where.word;
        std::uint32_t* field = word == "leaf 1 ECX"            ? &w.leaf1_ecx
                               : word == "leaf 1 EDX"          ? &w.leaf1_edx
                               : word == "leaf 7 EBX"          ? &w.leaf7_ebx
                               : word == "leaf 7 ECX"          ? &w.leaf7_ecx
                               : word == "leaf 0x80000001 ECX" ? &w.ext1_ecx
                                                               : nullptr;
        ASSERT_NE(field, nullptr) << crcpop::cpu::extension_name(ext) << ": " << where.word;
        ASSERT_LT(where.bit, 32u);
        *field |= std::uint32_t{1} << where.bit;
        EXPECT_EQ(names(decode(w).reported), names(set_of(ext))) << where.word << " bit " << where.bit;
    }
}

// On the processor (or model) this runs on: the reader agrees with the report's own reading
// of leaf 1, reads XCR0 only where OSXSAVE lets it, and SSE2 is always there.
TEST(Detect, AgreesWithTheReportsReadingOfLeaf1) {
    const CpuidWords w = crcpop::cpu::read_cpuid_words();
    const Features f = crcpop::cpu::detect();
    EXPECT_EQ(w.leaf1_ecx, read_cpu_feature_bits());
    EXPECT_EQ(f.reported, decode(w).reported);
    EXPECT_EQ(f.usable, decode(w).usable);
    EXPECT_TRUE(f.can_run(set_of(Extension::sse2)));
    EXPECT_EQ(f.usable & ~f.reported, 0u);
    if (!f.osxsave) {
        EXPECT_EQ(w.xcr0, 0u);
    } else {
        EXPECT_EQ(w.xcr0 & 1u, 1u) << "XCR0 bit 0 (x87) is always set";
    }
    const std::uint32_t ecx = read_cpu_feature_bits();
    EXPECT_EQ(f.can_run(set_of(Extension::ssse3)), (ecx & leaf1_ecx::ssse3) != 0);
    EXPECT_EQ(f.can_run(set_of(Extension::sse42)), (ecx & leaf1_ecx::sse42) != 0);
    EXPECT_EQ(f.can_run(set_of(Extension::popcnt)), (ecx & leaf1_ecx::popcnt) != 0);
    EXPECT_GT(std::strlen(f.vendor), 0u);
}

}  // namespace
