// SPDX-License-Identifier: BSD-3-Clause
#include "cpu/arm/hwcap.h"

#include <sys/auxv.h>

namespace crcpop::cpu {

namespace {

// Bit numbers from Linux's arch/arm64/include/uapi/asm/hwcap.h (the meaning of each in
// Documentation/arch/arm64/elf_hwcaps.rst): AT_HWCAP bit 1 HWCAP_ASIMD, bit 4 HWCAP_PMULL
// (64-bit PMULL and PMULL2, ID_AA64ISAR0_EL1.AES == 0b0010; bit 3, HWCAP_AES, is AES alone),
// bit 7 HWCAP_CRC32 (CRC32B..CRC32CX), bit 17 HWCAP_SHA3 (EOR3, RAX1, XAR, BCAX), bit 22
// HWCAP_SVE; AT_HWCAP2 bit 1 HWCAP2_SVE2.
enum class Word : std::uint8_t { hwcap, hwcap2 };
struct Bit {
    Extension e;
    Word word;
    unsigned bit;
};
constexpr Bit bits[] = {
    {Extension::asimd, Word::hwcap, 1}, {Extension::crc32, Word::hwcap, 7}, {Extension::pmull, Word::hwcap, 4},
    {Extension::sha3, Word::hwcap, 17}, {Extension::sve, Word::hwcap, 22},  {Extension::sve2, Word::hwcap2, 1},
};

// HWCAP_CPUID: the kernel emulates EL0 reads of the ID registers, MIDR_EL1 among them.
constexpr unsigned hwcap_cpuid_bit = 11;

// Appends text, then a value in hexadecimal without leading zeros, keeping the terminator.
void append(char*& out, const char* end, const char* text) {
    while (*text != '\0' && out + 1 < end) *out++ = *text++;
    *out = '\0';
}

void append_hex(char*& out, const char* end, std::uint64_t v) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    append(out, end, "0x");
    while (n > 0 && out + 1 < end) *out++ = digits[--n];
    *out = '\0';
}

}  // namespace

// The one place MIDR_EL1 is read; the caller makes sure HWCAP_CPUID is set, or it faults.
[[gnu::noinline]] std::uint64_t read_midr() {
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, midr_el1" : "=r"(v));
    return v;
}

Features decode(const HwcapWords& w) {
    Features f;
    for (const Bit& b : bits) {
        const std::uint64_t word = b.word == Word::hwcap ? w.hwcap : w.hwcap2;
        if ((word >> b.bit) & 1u) f.reported |= bit(b.e);
    }
    f.usable = f.reported;
    f.hwcap = w.hwcap;
    f.hwcap2 = w.hwcap2;
    char* out = f.brand;
    const char* const end = f.brand + sizeof f.brand;
    if (w.midr != 0) {
        append(out, end, "MIDR_EL1 ");
        append_hex(out, end, w.midr);
        append(out, end, ", ");
    }
    append(out, end, "AT_HWCAP ");
    append_hex(out, end, w.hwcap);
    append(out, end, ", AT_HWCAP2 ");
    append_hex(out, end, w.hwcap2);
    return f;
}

HwcapWords read_hwcap_words() {
    HwcapWords w;
    w.hwcap = getauxval(AT_HWCAP);
    w.hwcap2 = getauxval(AT_HWCAP2);
    if ((w.hwcap >> hwcap_cpuid_bit) & 1u) w.midr = read_midr();
    return w;
}

Features detect() { return decode(read_hwcap_words()); }

const char* extension_name(Extension e) {
    switch (e) {
        case Extension::asimd: return "ASIMD";
        case Extension::crc32: return "CRC32";
        case Extension::pmull: return "PMULL";
        case Extension::sha3: return "SHA3";
        case Extension::sve: return "SVE";
        case Extension::sve2: return "SVE2";
        case Extension::count: break;
    }
    return "?";
}

FeatureBit feature_bit(Extension e) {
    for (const Bit& b : bits) {
        if (b.e == e) return {b.word == Word::hwcap ? "AT_HWCAP" : "AT_HWCAP2", b.bit};
    }
    return {"?", 0};
}

}  // namespace crcpop::cpu
