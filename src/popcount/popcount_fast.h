// Population-count kernels beyond the report: 64-bit POPCNT and the two AVX2 methods. Each reads
// exactly the bytes [p, p + n), at any address and for any n; the count is exact while it fits
// 32 bits (n below 2^29), and no internal counter overflows for any n.
#pragma once

#include <cstdint>

namespace crcpop {

// Lane i holds the number of set bits of the value i: the table of both AVX2 kernels' VPSHUFB
// lookups, one per half of each byte.
alignas(16) inline constexpr std::uint8_t nibble_popcounts[16] = {0, 1, 1, 2, 1, 2, 2, 3,
                                                                  1, 2, 2, 3, 2, 3, 3, 4};

// Each kernel starts on a 64-byte boundary, for the reason popcount/popcount.h gives.

#if defined(__x86_64__)
// POPCNT (CPUID leaf 1 ECX bit 23) on 64-bit words, eight words per turn into four accumulators.
[[gnu::aligned(64)]] std::uint32_t popcount_hw64_unrolled(const std::uint8_t* p, std::uint32_t n);
#endif

// AVX and AVX2 with the OS's YMM state enabled.
// Two nibble lookups (VPSHUFB) per 32-byte vector, summed per byte, gathered with VPSADBW.
[[gnu::aligned(64)]] std::uint32_t popcount_avx2_lookup(const std::uint8_t* p, std::uint32_t n);
// Carry-save adders over blocks of sixteen vectors (Harley-Seal); the rest by the lookup.
[[gnu::aligned(64)]] std::uint32_t popcount_avx2_harley_seal(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
