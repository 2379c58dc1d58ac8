// SPDX-License-Identifier: BSD-3-Clause
// CPUID words of real processors, built from the tests' own table of CPUID bits: the decoder's
// tests and the library's choice tests share them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cpu/x86/cpuid.h"

namespace cpuid_words {

using crcpop::cpu::CpuidWords;

// The CPUID bits, as the instruction-set manuals number them: the tests' own table, written
// apart from the decoder's (cpu/x86/cpuid.cpp), so that it is the reference the decoder is held to.
namespace leaf1_ecx {
inline constexpr std::uint32_t sse3 = 1u << 0, pclmulqdq = 1u << 1, ssse3 = 1u << 9, fma = 1u << 12, sse41 = 1u << 19,
                               sse42 = 1u << 20, popcnt = 1u << 23, xsave = 1u << 26, osxsave = 1u << 27,
                               avx = 1u << 28, hypervisor = 1u << 31;
}
inline constexpr std::uint32_t leaf1_edx_sse2 = 1u << 26;
namespace leaf7_ebx {
inline constexpr std::uint32_t bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8, avx512f = 1u << 16, avx512bw = 1u << 30,
                               avx512vl = 1u << 31;
}
namespace leaf7_ecx {
inline constexpr std::uint32_t vpclmulqdq = 1u << 10, avx512vpopcntdq = 1u << 14;
}
inline constexpr std::uint32_t ext1_ecx_abm = 1u << 5, ext1_edx_rdtscp = 1u << 27, ext7_edx_invariant_tsc = 1u << 8;
inline constexpr std::uint64_t xcr0_x87_sse_ymm = 0x7, xcr0_with_avx512 = 0xE7;

inline void put(char* out, const char* text, std::size_t size) {
    std::memset(out, 0, size);
    std::memcpy(out, text, std::min(size, std::strlen(text)));
}

// Words of a processor with every leaf the decoder reads; cases take away from them.
inline CpuidWords words(const char* vendor, const char* brand) {
    CpuidWords w;
    w.max_leaf = 0xD;
    put(w.vendor, vendor, sizeof w.vendor);
    w.max_extended_leaf = 0x80000008u;
    put(w.brand, brand, sizeof w.brand);
    return w;
}

// Haswell: everything the AVX2 kernels need, nothing of AVX-512.
inline CpuidWords haswell() {
    CpuidWords w = words("GenuineIntel", "       Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz");
    using namespace leaf1_ecx;
    w.leaf1_ecx = sse3 | pclmulqdq | ssse3 | fma | sse41 | sse42 | popcnt | xsave | osxsave | avx;
    w.leaf1_edx = leaf1_edx_sse2;
    w.leaf7_ebx = leaf7_ebx::bmi1 | leaf7_ebx::avx2 | leaf7_ebx::bmi2;
    w.ext1_ecx = ext1_ecx_abm;
    w.ext1_edx = ext1_edx_rdtscp;
    w.ext7_edx = ext7_edx_invariant_tsc;
    w.xcr0 = xcr0_x87_sse_ymm;
    return w;
}

inline CpuidWords icelake(std::uint64_t xcr0) {
    CpuidWords w = haswell();
    put(w.brand, "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz", sizeof w.brand);
    w.leaf7_ebx |= leaf7_ebx::avx512f | leaf7_ebx::avx512bw | leaf7_ebx::avx512vl;
    w.leaf7_ecx = leaf7_ecx::vpclmulqdq | leaf7_ecx::avx512vpopcntdq;
    w.xcr0 = xcr0;
    return w;
}

// Core 2 (Conroe): SSSE3 and nothing later, no XSAVE, no RDTSCP.
inline CpuidWords conroe() {
    CpuidWords w = words("GenuineIntel", "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz");
    w.max_leaf = 0xA;
    w.leaf1_ecx = leaf1_ecx::sse3 | leaf1_ecx::ssse3;
    w.leaf1_edx = leaf1_edx_sse2;
    return w;
}

// Westmere: SSE4.2, POPCNT and PCLMULQDQ, no AVX.
inline CpuidWords westmere() {
    CpuidWords w = words("GenuineIntel", "Intel(R) Xeon(R) CPU           X5670  @ 2.93GHz");
    w.max_leaf = 0xB;
    using namespace leaf1_ecx;
    w.leaf1_ecx = sse3 | pclmulqdq | ssse3 | sse41 | sse42 | popcnt;
    w.leaf1_edx = leaf1_edx_sse2;
    w.ext1_edx = ext1_edx_rdtscp;
    w.ext7_edx = ext7_edx_invariant_tsc;
    return w;
}

// AMD Zen 3 as a guest, as on the earlier machines of this kind: VPCLMULQDQ, ABM and the
// hypervisor bit, no AVX-512.
inline CpuidWords zen3_guest() {
    CpuidWords w = haswell();
    put(w.vendor, "AuthenticAMD", sizeof w.vendor);
    put(w.brand, "AMD EPYC 7B13 64-Core Processor                ", sizeof w.brand);
    w.leaf1_ecx |= leaf1_ecx::hypervisor;
    w.leaf7_ecx = leaf7_ecx::vpclmulqdq;
    return w;
}

// AMD Zen 4 as a guest: Zen 3 with AVX-512 and its register state.
inline CpuidWords zen4_guest() {
    CpuidWords w = zen3_guest();
    put(w.brand, "AMD EPYC 9B14 96-Core Processor", sizeof w.brand);
    w.leaf7_ebx |= leaf7_ebx::avx512f | leaf7_ebx::avx512bw | leaf7_ebx::avx512vl;
    w.leaf7_ecx |= leaf7_ecx::avx512vpopcntdq;
    w.xcr0 = xcr0_with_avx512;
    return w;
}

}  // namespace cpuid_words
