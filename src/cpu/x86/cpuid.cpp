// SPDX-License-Identifier: BSD-3-Clause
#include "cpu/x86/cpuid.h"

#include <cpuid.h>

namespace crcpop::cpu {

namespace {

constexpr bool has(std::uint32_t word, unsigned bit) { return ((word >> bit) & 1u) != 0; }

// XCR0: the register state the OS saves and restores, and so lets instructions use.
constexpr std::uint64_t xcr0_sse = 1u << 1;
constexpr std::uint64_t xcr0_ymm = 1u << 2;
constexpr std::uint64_t xcr0_avx512 = (1u << 5) | (1u << 6) | (1u << 7);  // opmask, ZMM 0-15 high, ZMM 16-31

constexpr ExtensionSet avx_family = set_of(Extension::avx, Extension::avx2, Extension::vpclmulqdq);
constexpr ExtensionSet avx512_family =
    set_of(Extension::avx512f, Extension::avx512bw, Extension::avx512vl, Extension::avx512vpopcntdq);

// Copies n bytes and cuts the spaces and NULs at both ends; out holds n + 1 bytes.
void copy_trimmed(const char* in, unsigned n, char* out) {
    unsigned first = 0, last = n;
    while (first < last && (in[first] == ' ' || in[first] == '\0')) ++first;
    while (last > first && (in[last - 1] == ' ' || in[last - 1] == '\0')) --last;
    unsigned k = 0;
    for (unsigned i = first; i < last; ++i) out[k++] = in[i];
    out[k] = '\0';
}

// Where CPUID reports each extension: the decoder reads these, and users are shown them.
enum class Word : std::uint8_t { leaf1_ecx, leaf1_edx, leaf7_ebx, leaf7_ecx, ext1_ecx };
struct Bit {
    Extension e;
    Word word;
    unsigned bit;
};
// clang-format off
constexpr Bit bits[] = {
    {Extension::sse2, Word::leaf1_edx, 26},        {Extension::sse3, Word::leaf1_ecx, 0},
    {Extension::ssse3, Word::leaf1_ecx, 9},        {Extension::sse41, Word::leaf1_ecx, 19},
    {Extension::sse42, Word::leaf1_ecx, 20},       {Extension::popcnt, Word::leaf1_ecx, 23},
    {Extension::pclmulqdq, Word::leaf1_ecx, 1},    {Extension::avx, Word::leaf1_ecx, 28},
    {Extension::avx2, Word::leaf7_ebx, 5},         {Extension::bmi1, Word::leaf7_ebx, 3},
    {Extension::bmi2, Word::leaf7_ebx, 8},         {Extension::lzcnt, Word::ext1_ecx, 5},
    {Extension::vpclmulqdq, Word::leaf7_ecx, 10},  {Extension::avx512f, Word::leaf7_ebx, 16},
    {Extension::avx512bw, Word::leaf7_ebx, 30},    {Extension::avx512vl, Word::leaf7_ebx, 31},
    {Extension::avx512vpopcntdq, Word::leaf7_ecx, 14},
};
// clang-format on

void cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t (&r)[4]) {
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    r[0] = a, r[1] = b, r[2] = c, r[3] = d;
}

void store_le(char* out, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(word >> (8 * i));
}

}  // namespace

// The one place XGETBV is executed; the caller makes sure OSXSAVE is set, or it faults.
[[gnu::noinline]] std::uint64_t read_xcr0() {
    std::uint32_t lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t{hi} << 32) | lo;
}

Features decode(const CpuidWords& w) {
    Features f;
    copy_trimmed(w.vendor, sizeof w.vendor, f.vendor);

    // A leaf above its maximum may answer with another leaf's words, so it is never read.
    // Without extended leaves, 0x80000000 answers with a basic leaf's EAX.
    const bool leaf1 = w.max_leaf >= 1, leaf7 = w.max_leaf >= 7;
    const bool extended = (w.max_extended_leaf & 0xFFFF0000u) == 0x80000000u;
    const bool ext1 = extended && w.max_extended_leaf >= 0x80000001u;
    const bool brand = extended && w.max_extended_leaf >= 0x80000004u;
    const bool ext7 = extended && w.max_extended_leaf >= 0x80000007u;

    const std::uint32_t ecx = leaf1 ? w.leaf1_ecx : 0, edx = leaf1 ? w.leaf1_edx : 0;
    const std::uint32_t ebx7 = leaf7 ? w.leaf7_ebx : 0, ecx7 = leaf7 ? w.leaf7_ecx : 0;
    const std::uint32_t ecx81 = ext1 ? w.ext1_ecx : 0, edx81 = ext1 ? w.ext1_edx : 0;

    const std::uint32_t words[] = {ecx, edx, ebx7, ecx7, ecx81};  // in the order of Word
    for (const Bit& b : bits) {
        if (has(words[static_cast<unsigned>(b.word)], b.bit)) f.reported |= bit(b.e);
    }

    f.osxsave = has(ecx, 27);
    f.hypervisor = has(ecx, 31);
    f.rdtscp = has(edx81, 27);
    f.invariant_tsc = ext7 && has(w.ext7_edx, 8);

    // Without OSXSAVE the XCR0 word was never read: whatever it holds means nothing.
    const std::uint64_t xcr0 = f.osxsave ? w.xcr0 : 0;
    const bool ymm_state = (xcr0 & (xcr0_sse | xcr0_ymm)) == (xcr0_sse | xcr0_ymm);
    const bool zmm_state = ymm_state && (xcr0 & xcr0_avx512) == xcr0_avx512;
    f.usable = f.reported & ~(avx_family | avx512_family);
    if (ymm_state) f.usable |= f.reported & avx_family;
    if (zmm_state) f.usable |= f.reported & avx512_family;

    if (brand) copy_trimmed(w.brand, sizeof w.brand, f.brand);
    return f;
}

CpuidWords read_cpuid_words() {
    CpuidWords w;
    std::uint32_t r[4];
    cpuid(0, 0, r);
    w.max_leaf = r[0];
    store_le(w.vendor, r[1]);
    store_le(w.vendor + 4, r[3]);
    store_le(w.vendor + 8, r[2]);
    if (w.max_leaf >= 1) {
        cpuid(1, 0, r);
        w.leaf1_ecx = r[2];
        w.leaf1_edx = r[3];
    }
    if (w.max_leaf >= 7) {
        cpuid(7, 0, r);
        w.leaf7_ebx = r[1];
        w.leaf7_ecx = r[2];
        w.leaf7_edx = r[3];
    }
    cpuid(0x80000000u, 0, r);
    w.max_extended_leaf = r[0];
    const bool extended = (w.max_extended_leaf & 0xFFFF0000u) == 0x80000000u;
    if (extended && w.max_extended_leaf >= 0x80000001u) {
        cpuid(0x80000001u, 0, r);
        w.ext1_ecx = r[2];
        w.ext1_edx = r[3];
    }
    if (extended && w.max_extended_leaf >= 0x80000004u) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            cpuid(0x80000002u + k, 0, r);
            for (int i = 0; i < 4; ++i) store_le(w.brand + 16 * k + 4 * i, r[i]);
        }
    }
    if (extended && w.max_extended_leaf >= 0x80000007u) {
        cpuid(0x80000007u, 0, r);
        w.ext7_edx = r[3];
    }
    if (has(w.leaf1_ecx, 27)) w.xcr0 = read_xcr0();
    return w;
}

Features detect() { return decode(read_cpuid_words()); }

FeatureBit feature_bit(Extension e) {
    static constexpr const char* words[] = {"leaf 1 ECX", "leaf 1 EDX", "leaf 7 EBX", "leaf 7 ECX",
                                            "leaf 0x80000001 ECX"};
    for (const Bit& b : bits) {
        if (b.e == e) return {words[static_cast<unsigned>(b.word)], b.bit};
    }
    return {"?", 0};
}

}  // namespace crcpop::cpu
