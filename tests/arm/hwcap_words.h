// SPDX-License-Identifier: BSD-3-Clause
// HWCAP words of 64-bit Arm processors, with the tests' own table of the bits: the decoder's
// tests and the library's choice tests share them. The models' words are what getauxval returns
// under qemu-aarch64 7.2 -cpu MODEL.
#pragma once

#include <cstdint>

#include "cpu/arm/hwcap.h"

namespace hwcap_words {

using crcpop::cpu::HwcapWords;

// The bits as Linux's arch/arm64/include/uapi/asm/hwcap.h numbers them: the tests' own table,
// written apart from the decoder's (cpu/arm/hwcap.cpp), so that it is the reference the decoder
// is held to.
namespace hwcap {
inline constexpr std::uint64_t fp = 1u << 0, asimd = 1u << 1, aes = 1u << 3, pmull = 1u << 4, sha1 = 1u << 5,
                               sha2 = 1u << 6, crc32 = 1u << 7, cpuid = 1u << 11, sha3 = 1u << 17, sm3 = 1u << 18,
                               sha512 = 1u << 21, sve = 1u << 22;
}
namespace hwcap2 {
inline constexpr std::uint64_t dcpodp = 1u << 0, sve2 = 1u << 1, sveaes = 1u << 2, svepmull = 1u << 3,
                               svesha3 = 1u << 5;
}

inline HwcapWords cortex_a53() { return {0x8fb, 0, 0x410fd034}; }
inline HwcapWords neoverse_n1() { return {0x119ffb, 0, 0x414fd0c1}; }
inline HwcapWords a64fx() { return {0x415ffb, 0, 0x461f0010}; }
inline HwcapWords max() { return {0xecfffffb, 0x7f877fff, 0}; }
inline HwcapWords max_sve_off() { return {0xecbffffb, 0x76181, 0}; }

}  // namespace hwcap_words
