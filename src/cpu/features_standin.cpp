// TEMPORARY STAND-IN, on the lib branch only: decode, read_cpuid_words and detect until the
// features module's own implementation reaches main. Delete this file (and its line in
// CMakeLists.txt) when main has them. It reports no AVX-family extension as usable.
#include <cpuid.h>

#include "cpu/features.h"

namespace crcpop::cpu {

namespace {

constexpr bool has(std::uint32_t word, unsigned bit) { return (word >> bit) & 1u; }

}  // namespace

Features decode(const CpuidWords& w) {
    Features f;
    ExtensionSet r = 0;
    if (has(w.leaf1_edx, 26)) r |= bit(Extension::sse2);
    if (has(w.leaf1_ecx, 0)) r |= bit(Extension::sse3);
    if (has(w.leaf1_ecx, 1)) r |= bit(Extension::pclmulqdq);
    if (has(w.leaf1_ecx, 9)) r |= bit(Extension::ssse3);
    if (has(w.leaf1_ecx, 19)) r |= bit(Extension::sse41);
    if (has(w.leaf1_ecx, 20)) r |= bit(Extension::sse42);
    if (has(w.leaf1_ecx, 23)) r |= bit(Extension::popcnt);
    if (has(w.leaf1_ecx, 28)) r |= bit(Extension::avx);
    if (has(w.leaf7_ebx, 3)) r |= bit(Extension::bmi1);
    if (has(w.leaf7_ebx, 5)) r |= bit(Extension::avx2);
    if (has(w.leaf7_ebx, 8)) r |= bit(Extension::bmi2);
    if (has(w.leaf7_ebx, 16)) r |= bit(Extension::avx512f);
    if (has(w.leaf7_ebx, 30)) r |= bit(Extension::avx512bw);
    if (has(w.leaf7_ebx, 31)) r |= bit(Extension::avx512vl);
    if (has(w.leaf7_ecx, 10)) r |= bit(Extension::vpclmulqdq);
    if (has(w.leaf7_ecx, 14)) r |= bit(Extension::avx512vpopcntdq);
    if (has(w.ext1_ecx, 5)) r |= bit(Extension::lzcnt);
    f.reported = r;
    f.osxsave = has(w.leaf1_ecx, 27);
    f.rdtscp = has(w.ext1_edx, 27);
    f.invariant_tsc = has(w.ext7_edx, 8);
    f.hypervisor = has(w.leaf1_ecx, 31);
    const ExtensionSet ymm = set_of(Extension::avx, Extension::avx2, Extension::vpclmulqdq);
    const ExtensionSet zmm = set_of(Extension::avx512f, Extension::avx512bw, Extension::avx512vl,
                                    Extension::avx512vpopcntdq);
    const bool ymm_on = f.osxsave && (w.xcr0 & 0x6) == 0x6;
    const bool zmm_on = ymm_on && (w.xcr0 & 0xE0) == 0xE0;
    f.usable = r & ~((ymm_on ? 0 : ymm) | (zmm_on ? 0 : zmm));
    if (!ymm_on) f.usable &= ~zmm;
    for (int i = 0; i < 12; ++i) f.vendor[i] = w.vendor[i];
    for (int i = 0; i < 48; ++i) f.brand[i] = w.brand[i];
    return f;
}

CpuidWords read_cpuid_words() {
    CpuidWords w;
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    w.max_leaf = a;
    if (w.max_leaf >= 1) {
        __cpuid(1, a, b, c, d);
        w.leaf1_ecx = c;
        w.leaf1_edx = d;
    }
    if (w.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        w.leaf7_ebx = b;
        w.leaf7_ecx = c;
        w.leaf7_edx = d;
    }
    __cpuid(0x80000000u, a, b, c, d);
    w.max_extended_leaf = a;
    if (w.max_extended_leaf >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        w.ext1_ecx = c;
        w.ext1_edx = d;
    }
    // XCR0 stays zero, so no AVX-family kernel counts as usable: the stand-in errs on the safe
    // side, and holds no XGETBV for the machine-code check to place.
    return w;
}

Features detect() { return decode(read_cpuid_words()); }

}  // namespace crcpop::cpu
