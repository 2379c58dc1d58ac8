// SPDX-License-Identifier: BSD-3-Clause
// Population-count kernels beyond the report: 64-bit POPCNT, the two AVX2 methods and VPOPCNTQ.
// Each reads exactly the bytes [p, p + n), at any address and for any n; the count is exact
// while it fits 32 bits (n below 2^29), and no internal counter overflows for any n. Each K_wide
// is K's wide form (kernel/kernel.h), the library's.
#pragma once

#include <cstdint>

namespace crcpop {

// Each kernel starts on a 64-byte boundary, for the reason popcount/popcount.h gives.

// POPCNT on 64-bit words, eight a turn; the last bytes by loads of 4, 2 and 1 bytes.
namespace popcount_hw64_layout {
inline constexpr std::uint32_t word = 8;
inline constexpr std::uint32_t turn = 8 * word;
}  // namespace popcount_hw64_layout

// The AVX2 kernels' vectors, and how many of their per-byte counts an 8-bit lane holds.
namespace popcount_avx2_layout {
inline constexpr std::uint32_t vector = 32;
inline constexpr std::uint32_t pair = 2 * vector;  // the lookup's turn
// Up to 15 pairs of vectors of per-byte counts (at most 16 each) fit an 8-bit lane: 15 * 16 = 240.
inline constexpr std::uint32_t pairs_per_chunk = 15;
inline constexpr std::uint32_t block = 16 * vector;  // Harley-Seal's sixteen vectors
// Up to 31 blocks of the sixteens' per-byte counts (at most 8 each) fit an 8-bit lane.
inline constexpr std::uint32_t blocks_per_chunk = 31;
}  // namespace popcount_avx2_layout

// The VPOPCNTQ kernel's layouts by size (the loop of kernel/x86/stream_loop.h): up to one
// vector one masked load, up to two a load and a masked one; one stream, four vectors a turn,
// below `three_streams`; three to `two_streams_nta` (the L1d cache; none in the 32-bit build,
// where three_streams is two_streams_nta); two, prefetching (PREFETCHNTA) 4 KiB on, to
// `one_stream`; one to `two_streams_nta_near`; two, prefetching 1 KiB on, to
// `three_streams_far`; three beyond. Each was the fastest count there in sweeps of the family on
// an AMD Zen 5 guest (L1d 48 KiB, L2 1 MiB, L3 32 MiB).
namespace popcount_avx512_layout {
inline constexpr std::uint32_t vector = 64;
#if defined(__x86_64__)
inline constexpr std::uint32_t three_streams = 4096;
#else
// Eight vector registers hold no three streams' turns and four accumulators: the 32-bit build
// keeps one stream in L1 (4 KiB 44.8 cycles a call against three streams' 72.9, 16 KiB 166
// against 256).
inline constexpr std::uint32_t three_streams = 48 * 1024;
#endif
inline constexpr std::uint32_t two_streams_nta = 48 * 1024;
inline constexpr std::uint32_t one_stream = 128 * 1024;
inline constexpr std::uint32_t two_streams_nta_near = 2u << 20;
inline constexpr std::uint32_t three_streams_far = 16u << 20;
inline constexpr std::uint32_t far_distance = 4096, near_distance = 1024;
}  // namespace popcount_avx512_layout

// POPCNT (CPUID leaf 1 ECX bit 23) on 64-bit words, eight words per turn into four accumulators
// (built where its declaration says).
[[gnu::aligned(64)]] std::uint32_t popcount_hw64_unrolled(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_hw64_unrolled_wide(const std::uint8_t* p, std::uint32_t n);

// AVX and AVX2 with the OS's YMM state enabled.
// Two nibble lookups (VPSHUFB) per 32-byte vector, summed per byte, gathered with VPSADBW.
[[gnu::aligned(64)]] std::uint32_t popcount_avx2_lookup(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_avx2_lookup_wide(const std::uint8_t* p, std::uint32_t n);
// Carry-save adders over blocks of sixteen vectors (Harley-Seal); the rest by the lookup.
[[gnu::aligned(64)]] std::uint32_t popcount_avx2_harley_seal(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_avx2_harley_seal_wide(const std::uint8_t* p, std::uint32_t n);

// AVX-512F, AVX-512BW and AVX-512VPOPCNTDQ with the OS's ZMM state: VPOPCNTQ on 64-byte
// vectors, the counts added in 64-bit lanes (which no range can fill), the last bytes below a
// vector by one masked load that names only them.
[[gnu::aligned(64)]] std::uint32_t popcount_avx512(const std::uint8_t* p, std::uint32_t n);
[[gnu::aligned(64)]] std::uint64_t popcount_avx512_wide(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
