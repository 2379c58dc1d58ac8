// TEMPORARY: a minimal detect() until src/cpu/features.cpp on main has the real one; delete
// this file then (the link fails with duplicate definitions as a reminder).
#include <cpuid.h>

#include <cstring>

#include "cpu/features.h"

namespace crcpop::cpu {

// XGETBV faults unless OSXSAVE is set; only this function holds it.
[[gnu::noinline]] std::uint64_t read_xcr0() {
    unsigned lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t{hi} << 32) | lo;
}

CpuidWords read_cpuid_words() {
    CpuidWords w;
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    w.max_leaf = a;
    std::memcpy(w.vendor, &b, 4);
    std::memcpy(w.vendor + 4, &d, 4);
    std::memcpy(w.vendor + 8, &c, 4);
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
    if (a >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        w.ext1_ecx = c;
        w.ext1_edx = d;
    }
    if (w.max_extended_leaf >= 0x80000004u) {
        for (unsigned i = 0; i < 3; ++i) {
            unsigned r[4];
            __cpuid(0x80000002u + i, r[0], r[1], r[2], r[3]);
            std::memcpy(w.brand + 16 * i, r, 16);
        }
    }
    if (w.max_extended_leaf >= 0x80000007u) {
        __cpuid(0x80000007u, a, b, c, d);
        w.ext7_edx = d;
    }
    if (w.leaf1_ecx & (1u << 27)) w.xcr0 = read_xcr0();
    return w;
}

Features decode(const CpuidWords& w) {
    Features f;
    const auto set = [&](bool on, Extension e) {
        if (on) f.reported |= bit(e);
    };
    set(w.leaf1_edx & (1u << 26), Extension::sse2);
    set(w.leaf1_ecx & (1u << 0), Extension::sse3);
    set(w.leaf1_ecx & (1u << 9), Extension::ssse3);
    set(w.leaf1_ecx & (1u << 19), Extension::sse41);
    set(w.leaf1_ecx & (1u << 20), Extension::sse42);
    set(w.leaf1_ecx & (1u << 23), Extension::popcnt);
    set(w.leaf1_ecx & (1u << 1), Extension::pclmulqdq);
    set(w.leaf1_ecx & (1u << 28), Extension::avx);
    set(w.leaf7_ebx & (1u << 5), Extension::avx2);
    set(w.leaf7_ebx & (1u << 3), Extension::bmi1);
    set(w.leaf7_ebx & (1u << 8), Extension::bmi2);
    set(w.ext1_ecx & (1u << 5), Extension::lzcnt);
    set(w.leaf7_ecx & (1u << 10), Extension::vpclmulqdq);
    set(w.leaf7_ebx & (1u << 16), Extension::avx512f);
    set(w.leaf7_ebx & (1u << 30), Extension::avx512bw);
    set(w.leaf7_ebx & (1u << 31), Extension::avx512vl);
    set(w.leaf7_ecx & (1u << 14), Extension::avx512vpopcntdq);
    f.osxsave = (w.leaf1_ecx & (1u << 27)) != 0;
    const ExtensionSet ymm = set_of(Extension::avx, Extension::avx2, Extension::vpclmulqdq);
    const ExtensionSet zmm = set_of(Extension::avx512f, Extension::avx512bw, Extension::avx512vl, Extension::avx512vpopcntdq);
    ExtensionSet usable = f.reported;
    if (!f.osxsave || (w.xcr0 & 6) != 6) usable &= ~(ymm | zmm);
    if (!f.osxsave || (w.xcr0 & 0xE6) != 0xE6) usable &= ~zmm;
    f.usable = usable;
    f.rdtscp = (w.ext1_edx & (1u << 27)) != 0;
    f.invariant_tsc = (w.ext7_edx & (1u << 8)) != 0;
    f.hypervisor = (w.leaf1_ecx & (1u << 31)) != 0;
    std::memcpy(f.vendor, w.vendor, 12);
    std::memcpy(f.brand, w.brand, 48);
    char* b = f.brand;
    while (*b == ' ') ++b;
    std::memmove(f.brand, b, std::strlen(b) + 1);
    for (std::size_t n = std::strlen(f.brand); n > 0 && f.brand[n - 1] == ' '; --n) f.brand[n - 1] = 0;
    return f;
}

Features detect() { return decode(read_cpuid_words()); }

}  // namespace crcpop::cpu
