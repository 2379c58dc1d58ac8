// What this processor has and what its operating system lets run: the raw CPUID and XCR0
// words, and the pure function that turns them into named extensions and facts.
#pragma once

#include <cstdint>

namespace crcpop::cpu {

// Every extension a kernel may need or the tools report. The AVX-512 ones are reported only.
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

// Where CPUID reports an extension, as the decoder reads it: {"leaf 1 ECX", 20} for SSE4.2.
struct CpuidBit {
    const char* word;
    unsigned bit;
};
CpuidBit cpuid_bit(Extension e);

// The words the decoder reads. A leaf above the processor's maximum is never executed; its
// words stay zero, and so does xcr0 when OSXSAVE is clear (XGETBV would fault).
struct CpuidWords {
    std::uint32_t max_leaf = 0;
    char vendor[12] = {};                // EBX, EDX, ECX of leaf 0, as bytes
    std::uint32_t leaf1_ecx = 0, leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0, leaf7_edx = 0;  // sub-leaf 0
    std::uint32_t max_extended_leaf = 0;  // EAX of 0x80000000
    std::uint32_t ext1_ecx = 0, ext1_edx = 0;                   // 0x80000001
    char brand[48] = {};                  // 0x80000002 to 0x80000004
    std::uint32_t ext7_edx = 0;           // 0x80000007
    std::uint64_t xcr0 = 0;
};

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

// Pure: no instruction is executed.
Features decode(const CpuidWords& words);

// Executes CPUID (and XGETBV, only when OSXSAVE is set) on the calling processor.
CpuidWords read_cpuid_words();

// read_cpuid_words, decoded.
Features detect();

}  // namespace crcpop::cpu
