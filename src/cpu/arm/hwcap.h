// SPDX-License-Identifier: BSD-3-Clause
// The 64-bit Arm reading of the processor's features under Linux: the kernel's AT_HWCAP and
// AT_HWCAP2 words (and MIDR_EL1 where Linux lets user code read it), and the pure function
// that turns them into named extensions.
#pragma once

#include <cstdint>

#include "cpu/features.h"

namespace crcpop::cpu {

// The words as getauxval returns them (zero where the kernel has no such word), and MIDR_EL1,
// zero unless HWCAP_CPUID says the kernel emulates reads of the ID registers.
struct HwcapWords {
    std::uint64_t hwcap = 0;
    std::uint64_t hwcap2 = 0;
    std::uint64_t midr = 0;
};

// Pure: reads nothing but its argument.
Features decode(const HwcapWords& words);

// getauxval(AT_HWCAP), getauxval(AT_HWCAP2), and MIDR_EL1 where HWCAP_CPUID allows it.
HwcapWords read_hwcap_words();

}  // namespace crcpop::cpu
