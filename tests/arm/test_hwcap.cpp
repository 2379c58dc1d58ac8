// SPDX-License-Identifier: BSD-3-Clause
// The HWCAP decoder against words Linux reports: the emulated models' own, each bit alone, and
// the bits beside ours that must not count; and the reading of this processor's words.
#include <gtest/gtest.h>

#include <sys/auxv.h>

#include <string>

#include "cpu/arm/hwcap.h"
#include "cpu/features.h"
#include "hwcap_words.h"
#include "kernel_suite.h"

namespace {

using crcpop::cpu::decode;
using crcpop::cpu::Extension;
using crcpop::cpu::ExtensionSet;
using crcpop::cpu::HwcapWords;
using crcpop::cpu::set_of;
using namespace hwcap_words;

struct Row {
    const char* name;
    HwcapWords words;
    ExtensionSet expected;
    const char* brand;
};

constexpr ExtensionSet base = set_of(Extension::asimd, Extension::crc32, Extension::pmull);
constexpr std::uint64_t ours = hwcap::asimd | hwcap::pmull | hwcap::crc32 | hwcap::sha3 | hwcap::sve;

const Row rows[] = {
    {"Nothing", {0, 0, 0}, 0, "AT_HWCAP 0x0, AT_HWCAP2 0x0"},
    {"CortexA53", cortex_a53(), base, "MIDR_EL1 0x410fd034, AT_HWCAP 0x8fb, AT_HWCAP2 0x0"},
    {"NeoverseN1", neoverse_n1(), base, "MIDR_EL1 0x414fd0c1, AT_HWCAP 0x119ffb, AT_HWCAP2 0x0"},
    {"A64fx", a64fx(), base | set_of(Extension::sve), "MIDR_EL1 0x461f0010, AT_HWCAP 0x415ffb, AT_HWCAP2 0x0"},
    {"Max", max(), base | set_of(Extension::sha3, Extension::sve, Extension::sve2),
     "AT_HWCAP 0xecfffffb, AT_HWCAP2 0x7f877fff"},
    {"MaxSveOff", max_sve_off(), base | set_of(Extension::sha3), "AT_HWCAP 0xecbffffb, AT_HWCAP2 0x76181"},
    // Each bit alone.
    {"Asimd", {hwcap::asimd, 0, 0}, set_of(Extension::asimd), nullptr},
    {"Pmull", {hwcap::pmull, 0, 0}, set_of(Extension::pmull), nullptr},
    {"Crc32", {hwcap::crc32, 0, 0}, set_of(Extension::crc32), nullptr},
    {"Sha3", {hwcap::sha3, 0, 0}, set_of(Extension::sha3), nullptr},
    {"Sve", {hwcap::sve, 0, 0}, set_of(Extension::sve), nullptr},
    {"Sve2", {0, hwcap2::sve2, 0}, set_of(Extension::sve2), nullptr},
    // Neighbours that are not what the kernels need: AES alone is no PMULL, SHA2 and SHA512
    // are no SHA3, the SVE2 crypto bits are no SVE2.
    {"AesWithoutPmull", {hwcap::aes, 0, 0}, 0, nullptr},
    {"Sha2Sha512Sm3", {hwcap::sha2 | hwcap::sha512 | hwcap::sm3, 0, 0}, 0, nullptr},
    {"Sve2CryptoBits", {0, hwcap2::sveaes | hwcap2::svepmull | hwcap2::svesha3, 0}, 0, nullptr},
    // SVE2's bit number in the other word is ASIMD's: the words are not confused.
    {"Sve2BitInHwcap", {std::uint64_t{1} << 1, 0, 0}, set_of(Extension::asimd), nullptr},
    {"EveryOtherBit", {~ours, ~hwcap2::sve2, 0}, 0, nullptr},
    {"OurBits32PlacesUp", {ours << 32, hwcap2::sve2 << 32, 0}, 0, nullptr},
};

class HwcapDecode : public testing::TestWithParam<Row> {};

TEST_P(HwcapDecode, NamesTheExtensionsAndShowsTheWords) {
    const Row& r = GetParam();
    const crcpop::cpu::Features f = decode(r.words);
    EXPECT_EQ(extension_names(f.reported), extension_names(r.expected));
    EXPECT_EQ(f.usable, f.reported) << "Linux reports only what user code may use";
    EXPECT_EQ(f.hwcap, r.words.hwcap);
    EXPECT_EQ(f.hwcap2, r.words.hwcap2);
    if (r.brand != nullptr) EXPECT_STREQ(f.brand, r.brand);
    constexpr ExtensionSet every = (ExtensionSet{1} << static_cast<unsigned>(Extension::count)) - 1;
    EXPECT_TRUE(f.can_run(r.expected));
    EXPECT_EQ(f.can_run(every), r.expected == every);
    EXPECT_EQ(f.missing_in_cpu(every), every & ~r.expected);
    EXPECT_EQ(f.missing_os_state(every), 0u);
}

INSTANTIATE_TEST_SUITE_P(Words, HwcapDecode, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// The bit --list shows for an extension is the one the decoder reads: that bit alone in its
// word decodes to that extension alone.
TEST(FeatureBit, IsTheBitTheDecoderReads) {
    const crcpop::cpu::FeatureBit sve2 = crcpop::cpu::feature_bit(Extension::sve2);
    EXPECT_STREQ(sve2.word, "AT_HWCAP2");
    EXPECT_EQ(sve2.bit, 1u);
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        const auto ext = static_cast<Extension>(e);
        const crcpop::cpu::FeatureBit where = crcpop::cpu::feature_bit(ext);
        ASSERT_LT(where.bit, 64u);
        HwcapWords w;
        const std::string word = where.word;
        ASSERT_TRUE(word == "AT_HWCAP" || word == "AT_HWCAP2") << where.word;
        (word == "AT_HWCAP" ? w.hwcap : w.hwcap2) = std::uint64_t{1} << where.bit;
        EXPECT_EQ(extension_names(decode(w).reported), extension_names(set_of(ext)))
            << where.word << " bit " << where.bit;
    }
}

TEST(ExtensionName, NamesEveryExtension) {
    EXPECT_STREQ(crcpop::cpu::extension_name(Extension::pmull), "PMULL");
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        EXPECT_STRNE(crcpop::cpu::extension_name(static_cast<Extension>(e)), "?") << e;
    }
}

// On the processor (or model) this runs on: the words are getauxval's own, and Advanced SIMD,
// which the AArch64 Linux ABI guarantees and the baseline build relies on, is there.
TEST(Detect, ReadsTheAuxiliaryVector) {
    const HwcapWords w = crcpop::cpu::read_hwcap_words();
    EXPECT_EQ(w.hwcap, getauxval(AT_HWCAP));
    EXPECT_EQ(w.hwcap2, getauxval(AT_HWCAP2));
    EXPECT_EQ(w.midr != 0, (w.hwcap & hwcap::cpuid) != 0) << "MIDR_EL1 read where HWCAP_CPUID allows it";
    const crcpop::cpu::Features f = crcpop::cpu::detect();
    EXPECT_EQ(f.usable, decode(w).usable);
    EXPECT_TRUE(f.can_run(set_of(Extension::asimd)));
}

}  // namespace
