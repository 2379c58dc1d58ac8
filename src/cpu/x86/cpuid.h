// SPDX-License-Identifier: BSD-3-Clause
// The x86 reading of the processor's features: the raw CPUID and XCR0 words, and the pure
// function that turns them into named extensions and facts.
#pragma once

#include <cstdint>

#include "cpu/features.h"

namespace crcpop::cpu {

// The words the decoder reads. A leaf above the processor's maximum is never executed; its
// words stay zero, and so does xcr0 when OSXSAVE is clear (XGETBV would fault).
struct CpuidWords {
    std::uint32_t max_leaf = 0;
    char vendor[12] = {};  // EBX, EDX, ECX of leaf 0, as bytes
    std::uint32_t leaf1_ecx = 0, leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0, leaf7_edx = 0;  // sub-leaf 0
    std::uint32_t max_extended_leaf = 0;                        // EAX of 0x80000000
    std::uint32_t ext1_ecx = 0, ext1_edx = 0;                   // 0x80000001
    char brand[48] = {};                                        // 0x80000002 to 0x80000004
    std::uint32_t ext7_edx = 0;                                 // 0x80000007
    std::uint64_t xcr0 = 0;
};

// Pure: no instruction is executed.
Features decode(const CpuidWords& words);

// Executes CPUID (and XGETBV, only when OSXSAVE is set) on the calling processor. detect() is
// these words, decoded.
CpuidWords read_cpuid_words();

}  // namespace crcpop::cpu
