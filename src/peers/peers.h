// SPDX-License-Identifier: BSD-3-Clause
// Other libraries' code, wrapped in our Kernel signature so that it is measured beside ours, and
// the table of their entries. Only the tools and the tests link these; the report and the
// library never do.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

namespace crcpop {

// The peers this build found (CRCPOP_HAVE_*, set by src/peers/), as catalogue entries.
Catalogue peer_catalogue();

#ifdef CRCPOP_HAVE_ISAL
// ISA-L's crc32_iscsi, which picks its own code path by CPUID inside the call.
std::uint32_t peer_isal_crc32_iscsi(const std::uint8_t* p, std::uint32_t n);
// The same over pieces of at most `piece` bytes, so that a range past the library's int length
// goes through: the wrapper uses the largest piece, the tests a small one.
std::uint32_t peer_isal_crc32_iscsi_pieces(const std::uint8_t* p, std::uint32_t n, std::uint32_t piece);
#endif

#ifdef CRCPOP_HAVE_BOOST
// boost::crc_optimal with the Castagnoli parameters.
std::uint32_t peer_boost_crc32c(const std::uint8_t* p, std::uint32_t n);
#endif

// memcpy alone, as a copy peer with no CRC-32C: it returns the register it is given.
std::uint32_t peer_memcpy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// The loop a C++20 user writes: std::popcount on native words, then on the bytes left.
std::uint32_t peer_std_popcount(const std::uint8_t* p, std::uint32_t n);
#ifdef CRCPOP_HAVE_STD_POPCOUNT_POPCNT
// The same loop, compiled with POPCNT enabled for it (x86).
std::uint32_t peer_std_popcount_popcnt(const std::uint8_t* p, std::uint32_t n);
#endif

}  // namespace crcpop
