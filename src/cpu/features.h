// What this processor has and what its operating system lets run, as named extensions and facts.
// How they are read is the instruction set's own (x86/cpuid.h); this is what the rest uses.
#pragma once

#include <cstdint>

namespace crcpop::cpu {

// Every extension a kernel may need or the tools report.
enum class Extension : std::uint8_t {
    sse2, sse3, ssse3, sse41, sse42, popcnt, pclmulqdq, avx, avx2, bmi1, bmi2, lzcnt, vpclmulqdq,
    avx512f, avx512bw, avx512vl, avx512vpopcntdq,
    count
};

// A set of extensions, one bit per Extension value.
using ExtensionSet = std::uint32_t;

constexpr ExtensionSet bit(Extension e) { return ExtensionSet{1} << static_cast<unsigned>(e); }

template <typename... E>
constexpr ExtensionSet set_of(E... e) { return (ExtensionSet{0} | ... | bit(e)); }

// The name users know an extension by: "SSE4.2", "PCLMULQDQ", "AVX-512VPOPCNTDQ".
const char* extension_name(Extension e);

// Calls f(e) for each extension of the set, in the order of Extension: the one order every
// list of names is written in.
template <typename F>
void for_each_extension(ExtensionSet set, F f) {
    for (unsigned i = 0; i < static_cast<unsigned>(Extension::count); ++i) {
        if (set & (ExtensionSet{1} << i)) f(static_cast<Extension>(i));
    }
}

struct Features {
    ExtensionSet reported = 0;  // what CPUID says the processor has
    ExtensionSet usable = 0;    // of those, what may run: the OS has enabled their state too
    bool osxsave = false;
    bool rdtscp = false;
    bool invariant_tsc = false;
    bool hypervisor = false;
    char vendor[13] = {};       // "GenuineIntel", "AuthenticAMD", ...
    char brand[49] = {};        // trimmed of padding spaces

    bool can_run(ExtensionSet needs) const { return (usable & needs) == needs; }
    // Of what `needs` asks for, the part CPUID does not report, and the part CPUID reports but
    // the OS has not enabled.
    ExtensionSet missing_in_cpu(ExtensionSet needs) const { return needs & ~reported; }
    ExtensionSet missing_os_state(ExtensionSet needs) const { return needs & reported & ~usable; }
};

// This processor's features, read on the calling processor.
Features detect();

}  // namespace crcpop::cpu
