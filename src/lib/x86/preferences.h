// SPDX-License-Identifier: BSD-3-Clause
// The library's choice on x86: per operation, the kernels in order of preference with the size
// from which each is offered (preference.h says how a table reads); a kernel this processor
// cannot run is passed over. The figures beside each threshold are ticks per call
// from crcpop-sweep (batch mode, offset 0, pinned to one logical processor; the median over 9 runs
// of each run's median, 7 runs from 4 MiB up) on the development machine, an AMD EPYC guest with
// AVX2 and VPCLMULQDQ and a 32 MiB L3 cache.
#pragma once

#include "lib/preference.h"

namespace crcpop::lib {

#if defined(__x86_64__)
inline constexpr Preference crc32c_rows[] = {
    // stream_nta against stream (PREFETCHT0 16 KiB on), each over the two-stream read with
    // PREFETCHNTA 4 KiB on, paired, on a Zen 5 guest: 64 MiB 1.14, 1.19; 128 MiB 1.08, 1.14;
    // 256 MiB 1.06, 1.14.
    {servable(Operation::crc32c, "crc32c_avx512_stream_nta"), 64 * MiB},
    // The 32-bit builds' kernel from 16 KiB; here fused_prefetch leads it up to the L3 cache's
    // 32 MiB. stream and stream_nta over fused_prefetch (crcpop-sweep --paired, 11 repetitions,
    // logical processor 13 of a Zen 5 guest; p10-p90): 24 MiB 1.28, 1.28; 31 MiB 1.023
    // (1.007-1.040), 1.053; 32 MiB 1.005 (0.989-1.016), 1.041; 32.5 MiB 0.999, 1.033; 34 MiB
    // 0.970, 1.009; 36 MiB 0.953, 0.994; 40 MiB 0.926, 0.956; 48 MiB 0.797, 0.815.
    {servable(Operation::crc32c, "crc32c_avx512_stream"), 32 * MiB},
    // fused over fused_prefetch (as above): 768 KiB 0.967; 913 KiB 0.999; 1 MiB 0.992 (0.986-
    // 0.996); 1086 KiB 1.017; 1.5 MiB 1.051; 3 MiB 1.089.
    {servable(Operation::crc32c, "crc32c_avx512_fused_prefetch"), 1 * MiB},
    // fused (seven chains) against mixed, its time over mixed's (crcpop-sweep --paired, 5
    // repetitions, logical processor 3 of a Zen 5 guest): 12 KiB 1.008; 13 KiB 0.890; 14 KiB
    // 1.167; 16 KiB 0.930; 17 KiB 0.888; 18 KiB 1.115; 20 KiB 1.029; 21376 B 1.024; 21504 B 0.946,
    // where fused's blocks step down; 24 KiB 0.899; 32 KiB 0.775; 36 KiB 1.035 (its one loss above,
    // a step of mixed's shapes); 40 KiB 0.974; 64 KiB 0.877. Both costs step with their block
    // shapes, so one threshold a class leaves mixed ahead somewhere: from 16 KiB, where callers'
    // sizes cluster, fused loses at 18 to 21 KiB (at most 1.115) rather than at 16 and 17 KiB.
    // Below 16 KiB mixed over fused and fused_prefetch, 256 B steps (11 repetitions, logical
    // processor 13): 8 KiB 0.867, 0.944; 8.5 KiB 1.043, 0.955; 9 KiB 0.860, 0.788; 10.5 KiB 0.970,
    // 0.817; 12 KiB 0.995, 1.027; 12.75 KiB 1.123, 1.027; 13.5 KiB 0.859, 0.786; 15.75 KiB 1.066,
    // 0.953. mixed leads most of 8 to 16 KiB, fused only in steps of 512 to 768 B (8.5 to 8.75
    // KiB, 12.75 to 13.25 KiB) and fused_prefetch at 11.75 to 12.5 KiB (by at most 3%): a
    // threshold in that class would lose 14% at the sizes above it.
    {servable(Operation::crc32c, "crc32c_avx512_fused"), 16 * KiB},
    // mixed against vpclmul: 1 KiB 55.2, 60.1; 1500 B 72.2, 88.2; 4 KiB 148, 252. From 256 B
    // vpclmul leads ISA-L's crc32_iscsi: 256 B 14.1, 21.2; 384 B 20.1, 27.1; 520 B 29.1, 38.1.
    {servable(Operation::crc32c, "crc32c_avx512_mixed"), 1 * KiB},
    // vpclmul (CRC32 steps without a loop below 32 B) against hw64 and hw_3way, ticks (--paired,
    // 11 repetitions, logical processor 2): 1 B 4.0, 4.6, 4.6; 4 B 4.6, 5.1, 5.1; 5 B 4.0, 5.1,
    // 5.1; 8 B 4.6, 5.1, 5.1; 12 B 5.1, 4.6, 5.1 (about its largest loss); 16 B 5.1, 5.1, 5.1.
    {servable(Operation::crc32c, "crc32c_avx512_vpclmul"), 0},
    // Out of the L3 cache, fused's four streams a block lose to vpclmul's one: 16 MiB fused
    // 1.24 M, vpclmul 1.73 M; 24 MiB 3.63 M, 3.33 M; 32 MiB 5.61 M, 4.90 M; 64 MiB 12.5 M, 10.1 M.
    {servable(Operation::crc32c, "crc32c_vpclmul"), 32 * MiB},
    // hw64 against fused: 8 B 10.8, 15.4; 12 B 11.6, 15.4; 16 B 12.7, 10.8; 24 B 14.6, 13.9.
    // Below its first block fused is vpclmul (about a tick behind it up to 96 B), and from 128 B it
    // leads hw_3way (22.4 against 35.4) and, from 8 KiB, vpclmul (531 against 786).
    {servable(Operation::crc32c, "crc32c_fused"), 16},
    // Where fused does not run: 16 B 10.7 against hw64's 12.7.
    {servable(Operation::crc32c, "crc32c_vpclmul"), 16},
    // hw64 against hw_3way: 64 B 24.1, 26.8; 96 B 31.0, 30.6; 128 B 38.2, 35.4; 192 B 52.5, 39.7.
    {servable(Operation::crc32c, "crc32c_hw_3way"), 128},
    // hw64 against slicing_by_8_const: 1 B 10.1, 8.9 (its one loss); 2 B 10.9, 11.6; 8 B 10.8,
    // 13.9; 64 B 24.1, 59.4.
    {servable(Operation::crc32c, "crc32c_hw64"), 0},
    // clmul is never ahead of hw64 or hw_3way by more than a tick (16 B 14.0 against 12.7, 128 B
    // 34.2 against 35.4, 4 KiB 834 against 423), so it serves only where neither runs; against
    // slicing_by_8_const: 8 B 17.9, 13.9; 16 B 14.0, 22.1.
    {servable(Operation::crc32c, "crc32c_clmul"), 16},
    {servable(Operation::crc32c, "crc32c_slicing_by_8_const"), 0},
};

inline constexpr Preference popcount_rows[] = {
    // avx512 against hw, hw64_unrolled and harley_seal, core cycles a call (crcpop-sweep --paired,
    // 7 interleaved repetitions, on one logical processor of an AMD Zen 5 guest): 1 B 7.0, 9.1,
    // 11.0, 12.0; 16 B 7.0, 9.1, 9.9, 11.0; 64 B 7.0, 17.3, 11.0, 10.1; 256 B 7.0, 67.0, 20.9,
    // 18.5; 4 KiB 38.6, 1119, 285, 214; 1 MiB 28.0 K, 273 K, 75.1 K, 52.9 K. It leads at every
    // length, so it serves all of them.
    {servable(Operation::popcount, "popcount_avx512"), 0},
    // avx2_lookup against harley_seal: 512 B 30.6, 33.2; 768 B 45.9, 48.5; 1 KiB 59.1, 55.5;
    // 1.5 KiB 84.0, 74.3; 64 MiB 10.0 M, 9.24 M.
    {servable(Operation::popcount, "popcount_avx2_harley_seal"), 1 * KiB},
    // hw64_unrolled against avx2_lookup: 24 B 9.2, 11.0; 32 B 9.9, 8.0; 48 B 11.6, 12.2;
    // 64 B 10.8, 10.5; 128 B 14.7, 12.7.
    {servable(Operation::popcount, "popcount_avx2_lookup"), 32},
    // hw against hw64_unrolled: 8 B 6.9, 7.7; 12 B 7.7, 7.7; 16 B 8.5, 8.4; 24 B 10.0, 9.2;
    // 64 B 20.2, 10.8.
    {servable(Operation::popcount, "popcount_hw64_unrolled"), 16},
    // hw against table: 1 B 6.9, 6.2 (its one loss); 4 B 6.2, 7.0; 12 B 7.7, 11.8.
    {servable(Operation::popcount, "popcount_hw"), 0},
    {servable(Operation::popcount, "popcount_table"), 0},
};
#else
// The 32-bit builds: no 64-bit CRC32 or POPCNT, so the CRC32 chains run at half width and the
// carry-less kernels lead from 16 B.
inline constexpr Preference crc32c_rows[] = {
    // stream_nta against stream, paired, on a Zen 5 guest: 32 MiB 1.026; 64 MiB 0.998; 256 MiB
    // 0.883 (16 KiB to 16 MiB within 1%).
    {servable(Operation::crc32c, "crc32c_avx512_stream_nta"), 64 * MiB},
    {servable(Operation::crc32c, "crc32c_avx512_stream"), 16 * KiB},
    // avx512_vpclmul (CRC32 steps without a loop below 32 B) against hw_3way: 1 B 15.7, 16.3;
    // 3 B 15.0, 15.9; 4 B 16.3, 16.1; 7 B 14.6, 17.9; 11 B 14.0, 17.3; 15 B 14.3, 17.8
    // (interleaved runs on a Zen 5 guest).
    {servable(Operation::crc32c, "crc32c_avx512_vpclmul"), 0},
    // fused against vpclmul: 12 MiB 1.20 M, 1.24 M; 16 MiB 1.75 M, 1.74 M; 24 MiB 3.63 M,
    // 3.20 M; 64 MiB 14.2 M, 10.4 M.
    {servable(Operation::crc32c, "crc32c_vpclmul"), 16 * MiB},
    // vpclmul against fused: 2 KiB 210, 213; 4 KiB 408, 413; 6 KiB 621, 553; 8 KiB 803, 731;
    // 64 KiB 6401, 5380.
    {servable(Operation::crc32c, "crc32c_fused"), 4 * KiB},
    // hw_3way against vpclmul: 8 B 22.2, 17.9; 12 B 23.4, 47.9; 16 B 24.5, 14.7; 32 B 30.2,
    // 19.3; 1 KiB 235, 111.
    {servable(Operation::crc32c, "crc32c_vpclmul"), 16},
    // hw_3way against clmul: 8 B 22.2, 22.5; 12 B 23.4, 49.1; 16 B 24.5, 19.4; 64 B 48.5, 28.8;
    // 4 KiB 847, 838; 512 KiB 103.5 K, 102.2 K.
    {servable(Operation::crc32c, "crc32c_clmul"), 16},
    // hw_3way against slicing_by_8_const: 1 B 19.7, 19.7; 4 B 21.3, 27.2; 8 B 22.2, 23.5;
    // 64 B 48.5, 69.2.
    {servable(Operation::crc32c, "crc32c_hw_3way"), 0},
    {servable(Operation::crc32c, "crc32c_slicing_by_8_const"), 0},
};

inline constexpr Preference popcount_rows[] = {
    // avx512 against hw, ticks (crcpop-sweep --paired, 11 repetitions, logical processor 3): 1 B
    // 5.6, 4.0; 8 B 5.6, 4.6; 12 B 5.6, 5.2; 13 B 5.6, 5.7; 14 B 5.6, 5.2; 15 B 5.6, 5.7; 16 B 5.6,
    // 5.7; 24 B 5.6, 6.3.
    {servable(Operation::popcount, "popcount_avx512"), 16},
    // avx2_lookup against harley_seal: 768 B 49.1, 53.3; 1 KiB 62.2, 61.4; 1.5 KiB 86.5, 82.7;
    // 64 MiB 9.74 M, 9.47 M.
    {servable(Operation::popcount, "popcount_avx2_harley_seal"), 1 * KiB},
    // hw against avx2_lookup: 32 B 12.8, 12.7; 48 B 16.4, 16.7; 64 B 21.1, 14.9; 128 B 37.4, 17.4.
    {servable(Operation::popcount, "popcount_avx2_lookup"), 64},
    // hw against table: 1 B 7.1, 10.3; 8 B 7.9, 14.7; 24 B 11.1, 27.6.
    {servable(Operation::popcount, "popcount_hw"), 0},
    {servable(Operation::popcount, "popcount_table"), 0},
};
#endif

// The copy with CRC-32C, in both builds. The AVX-512 rows from crcpop-sweep --op copy, 7
// interleaved repetitions (x86-64 build): avx512 against vpclmul and memcpy + crcpop_crc32c,
// 128 B 35.9, 32.1, 35.5; 256 B 45.4, 51.8, 49.4; 1 KiB 86.9, 143.7, 124.1; 16 KiB 1.10 K,
// 2.25 K, 1.58 K. Streaming from 16 MiB, where the destination no longer stays in L3: avx512
// against avx512_stream, 8 MiB 607 K, 609 K; 16 MiB 1.64 M, 1.34 M; 64 MiB 10.4 M, 7.64 M.
// The rows without AVX-512 are provisional. Checked again against memcpy + crcpop_crc32c
// with crc32c_avx512_vpclmul's shorter steps and crc32c_avx512_mixed (crcpop-sweep --op copy
// --paired, ticks): vpclmul against it 64 B 13.3, 15.0; 128 B 16.8, 17.1; avx512 256 B 19.2,
// 20.4; 1 KiB 45.8, 49.3; 2 KiB 84.4, 81.7 (its one loss); 4 KiB 161.6, 219.2.
inline constexpr Preference copy_rows[] = {
    {servable(Operation::copy, "copy_avx512_stream"), 16 * MiB},
    {servable(Operation::copy, "copy_avx512"), 256},
    {servable(Operation::copy, "copy_vpclmul_stream"), 16 * MiB},
#if defined(__x86_64__)
    {servable(Operation::copy, "copy_fused"), 16 * KiB},
#endif
    {servable(Operation::copy, "copy_vpclmul"), 64},
    {memcpy_then_crc32c, 0},
};

using Crc32cPreferences = PreferenceTable<Operation::crc32c, crc32c_rows>;
using CopyPreferences = PreferenceTable<Operation::copy, copy_rows>;
using PopcountPreferences = PreferenceTable<Operation::popcount, popcount_rows>;

}  // namespace crcpop::lib
