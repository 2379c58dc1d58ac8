// SPDX-License-Identifier: BSD-3-Clause
// The x86 extensions and what the processor and its OS say of them; included by cpu/features.h,
// which the rest includes.
#pragma once

#include <cstdint>

namespace crcpop::cpu {

// Every extension a kernel may need or the tools report.
enum class Extension : std::uint8_t {
    sse2,
    sse3,
    ssse3,
    sse41,
    sse42,
    popcnt,
    pclmulqdq,
    avx,
    avx2,
    bmi1,
    bmi2,
    lzcnt,
    vpclmulqdq,
    avx512f,
    avx512bw,
    avx512vl,
    avx512vpopcntdq,
    count
};

// What reports the extensions, as messages name it: "CPUID lacks AVX2".
inline constexpr const char* feature_source = "CPUID";

struct Features {
    ExtensionSet reported = 0;  // what CPUID says the processor has
    ExtensionSet usable = 0;    // of those, what may run: the OS has enabled their state too
    bool osxsave = false;
    bool rdtscp = false;
    bool invariant_tsc = false;
    bool hypervisor = false;
    char vendor[13] = {};  // "GenuineIntel", "AuthenticAMD", ...
    char brand[49] = {};   // trimmed of padding spaces

    bool can_run(ExtensionSet needs) const { return (usable & needs) == needs; }
    // Of what `needs` asks for, the part CPUID does not report, and the part CPUID reports but
    // the OS has not enabled.
    ExtensionSet missing_in_cpu(ExtensionSet needs) const { return needs & ~reported; }
    ExtensionSet missing_os_state(ExtensionSet needs) const { return needs & reported & ~usable; }
};

}  // namespace crcpop::cpu
