// SPDX-License-Identifier: BSD-3-Clause
// What this processor has and what its operating system lets run, as named extensions and facts.
// Each instruction set names its extensions and reads them in files of its own (x86/, arm/);
// the build's architecture picks one, and this is what the rest uses of it.
#pragma once

#include <cstdint>

namespace crcpop::cpu {

// A set of extensions, one bit per Extension value.
using ExtensionSet = std::uint32_t;

}  // namespace crcpop::cpu

// The instruction set's Extension enum and its Features (what was read), with can_run,
// missing_in_cpu and missing_os_state, and feature_source, the name of what reports the bits.
#if defined(__aarch64__)
#include "cpu/arm/features.h"
#else
#include "cpu/x86/features.h"
#endif

namespace crcpop::cpu {

constexpr ExtensionSet bit(Extension e) { return ExtensionSet{1} << static_cast<unsigned>(e); }

template <typename... E>
constexpr ExtensionSet set_of(E... e) {
    return (ExtensionSet{0} | ... | bit(e));
}

// The name users know an extension by: "SSE4.2", "PCLMULQDQ", "AVX-512VPOPCNTDQ", "SVE2".
const char* extension_name(Extension e);

// Where the processor reports an extension, as the decoder reads it: {"leaf 1 ECX", 20} for
// SSE4.2, {"AT_HWCAP", 7} for CRC32.
struct FeatureBit {
    const char* word;
    unsigned bit;
};
FeatureBit feature_bit(Extension e);

// Calls f(e) for each extension of the set, in the order of Extension: the one order every
// list of names is written in.
template <typename F>
void for_each_extension(ExtensionSet set, F f) {
    for (unsigned i = 0; i < static_cast<unsigned>(Extension::count); ++i) {
        if (set & (ExtensionSet{1} << i)) f(static_cast<Extension>(i));
    }
}

// This processor's features, read on the calling processor.
Features detect();

}  // namespace crcpop::cpu
