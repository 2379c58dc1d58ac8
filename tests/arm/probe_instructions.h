// SPDX-License-Identifier: BSD-3-Clause
// One instruction of each extension, each in a file compiled for that extension alone
// (tests/CMakeLists.txt gives each its -march).
#pragma once

#include <cstdint>

std::uint32_t probe_crc32cx(std::uint32_t crc, std::uint64_t word);                // +crc
std::uint64_t probe_pmull_low(std::uint64_t a, std::uint64_t b);                   // +aes
std::uint64_t probe_eor3(std::uint64_t a, std::uint64_t b, std::uint64_t c);       // +sha3
std::uint64_t probe_sve_bytes();                                                   // +sve: CNTB
std::uint64_t probe_sve2_eor3(std::uint64_t a, std::uint64_t b, std::uint64_t c);  // +sve2
