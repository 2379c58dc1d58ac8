// SPDX-License-Identifier: BSD-3-Clause
// The 64-bit Arm extensions and what Linux says of them; included by cpu/features.h, which the
// rest includes. Linux sets a HWCAP bit only when the processor has the feature and the kernel
// lets user code use it (SVE's register state included), so what is reported may run: unlike
// x86 there is no second, operating-system word to consult.
#pragma once

#include <cstdint>

namespace crcpop::cpu {

// Every extension an Arm kernel may need or the tools report. Advanced SIMD is every 64-bit
// Arm Linux processor's, the build's baseline: reported, never needed.
enum class Extension : std::uint8_t { asimd, crc32, pmull, sha3, sve, sve2, count };

// What reports the extensions, as messages name it: "HWCAP lacks SVE".
inline constexpr const char* feature_source = "HWCAP";

struct Features {
    ExtensionSet reported = 0;            // what the HWCAP words say
    ExtensionSet usable = 0;              // the same set: Linux reports only what user code may run
    std::uint64_t hwcap = 0, hwcap2 = 0;  // the words themselves
    char brand[64] = {};                  // the words and MIDR_EL1 as text, for the tools to show

    bool can_run(ExtensionSet needs) const { return (usable & needs) == needs; }
    ExtensionSet missing_in_cpu(ExtensionSet needs) const { return needs & ~reported; }
    ExtensionSet missing_os_state(ExtensionSet needs) const { return needs & reported & ~usable; }
};

}  // namespace crcpop::cpu
