// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C kernels that fold the range with carry-less multiplication. Each reads exactly
// [p, p + n) from any address and needs no initialisation; K_update(crc, p, n) steps the bare
// register (no initial value, no final inversion) and the plain K is ~K_update(~0u, p, n).
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "crc32c/x86/zmm_constants.h"

namespace crcpop {

// SSE4.1 and PCLMULQDQ: four 128-bit accumulators over 64 bytes per turn, then 16-byte chunks.
std::uint32_t crc32c_clmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_clmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_clmul_layout {
inline constexpr std::uint32_t chunk = 16;        // one 128-bit register; shorter ranges take their own path
inline constexpr std::uint32_t turn = 4 * chunk;  // the four accumulators
}  // namespace crc32c_clmul_layout

// AVX2 and VPCLMULQDQ (and the OS's YMM state): four 256-bit accumulators over 128 bytes per
// turn, then 32-byte and 128-bit steps.
std::uint32_t crc32c_vpclmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_vpclmul_layout {
inline constexpr std::uint32_t chunk = crc32c_clmul_layout::chunk;
inline constexpr std::uint32_t vector = 2 * chunk;  // one 256-bit register
inline constexpr std::uint32_t turn = 4 * vector;
}  // namespace crc32c_vpclmul_layout

// SSE4.2, AVX2 and VPCLMULQDQ (and YMM state): each block is a stretch the four 256-bit
// accumulators fold, then three stretches of CRC32 chains, all in one loop so the CRC unit and
// the multiplier run together; the chains join the window at the next block's first turn.
std::uint32_t crc32c_fused(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_fused_layout {
// A turn folds 128 bytes with eight VPCLMULQDQ and takes five CRC32 steps on each chain: about
// the same time on each unit. A long block keeps the joins rare and the four streams long.
inline constexpr std::uint32_t turns = 32;       // per block
inline constexpr std::uint32_t chain_words = 5;  // CRC32 steps per chain and turn, of sizeof(void*) bytes
inline constexpr std::uint32_t folded = crc32c_vpclmul_layout::turn * turns;
inline constexpr std::uint32_t stretch = chain_words * sizeof(void*) * turns;  // one chain's bytes
inline constexpr std::uint32_t block = folded + 3 * stretch;
}  // namespace crc32c_fused_layout

// AVX-512F, AVX-512BW, VPCLMULQDQ, PCLMULQDQ and SSE4.2 (and the OS's ZMM state): 64-byte
// vectors. Below 32 bytes CRC32 steps (faster there than a window, on Zen 5 in both builds);
// up to 64 bytes one masked window; beyond, the whole vectors from the range's start (in four
// accumulators folded over 256 bytes a turn from 256 bytes), their lanes moved to the end of
// the last whole vector at once and reduced by two CRC32 steps, then the last 0 to 63 bytes by
// CRC32 steps.
std::uint32_t crc32c_avx512_vpclmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
// The same, each turn prefetching (PREFETCHT0) the four lines `stream_ahead` bytes on while
// they lie in the range: for ranges from memory, where the prefetches keep up misses that loads
// feeding dependent multiplies would hold back.
std::uint32_t crc32c_avx512_stream(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_stream_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
// The same with PREFETCHNTA, `stream_nta_ahead` bytes on: for ranges well beyond L3, where it
// measures faster than PREFETCHT0 (in the caches the two run alike).
std::uint32_t crc32c_avx512_stream_nta(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_stream_nta_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_avx512_layout {
inline constexpr std::uint32_t chain_below = 32;   // shorter ranges take CRC32 steps
inline constexpr std::uint32_t vector = 64;        // one 512-bit register
inline constexpr std::uint32_t pair = 2 * vector;  // the two-vector window
inline constexpr std::uint32_t turn = 4 * vector;  // the four accumulators
inline constexpr std::uint32_t stream_ahead = 16384;
// The stream kernel's first length with prefetching turns: the first turn, then the distance.
inline constexpr std::uint32_t stream_prefetch_from = stream_ahead + turn;
// PREFETCHNTA's distance, measured at 256 MiB (time against the two-stream read prefetching
// with PREFETCHNTA 4 KiB on, paired, in six runs on one Zen 5 guest): 4 KiB 1.057, 6 KiB 1.064,
// 8 KiB 1.045 and 1.052, 10 KiB 1.059, 12 KiB 1.035 and 1.052, 16 KiB 1.066 and 1.115, 32 KiB
// 1.109; PREFETCHT0 16 KiB on (crc32c_avx512_stream) 1.11 to 1.15. Two streams of folds (32 KiB
// each, the first window moved over the second's bytes and added to it every 64 KiB) measured
// 1.10 with PREFETCHNTA 4 KiB on and 1.32 with PREFETCHT0 256 B on.
inline constexpr std::uint32_t stream_nta_ahead = 12288;
inline constexpr std::uint32_t stream_nta_prefetch_from = stream_nta_ahead + turn;
}  // namespace crc32c_avx512_layout

#if defined(__x86_64__)
// The same extensions, x86-64 builds only (the chains live in general-purpose registers, which
// a 32-bit build has too few of): the fold and seven CRC32 chains side by side. A block is one
// fold stretch (the four accumulators, 256 bytes a turn) followed by seven chain stretches (five
// 8-byte words a chain and turn), all taken in one loop of 536-byte turns; each stretch is read
// as one sequential stream. Blocks of long_turns turns while they fit, then at most one of
// fit_turns, then of short_turns, then at most one of last_turns, then crc32c_avx512_vpclmul
// for the rest.
std::uint32_t crc32c_avx512_fused(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
// The same loop with six chains (496-byte turns) in longer blocks, every stream prefetching
// (PREFETCHT0) the line it reads `ahead` turns on while the next block is in the range: for
// ranges from L2 and L3.
std::uint32_t crc32c_avx512_fused_prefetch(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_fused_prefetch_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The same extensions, x86-64 builds only: from mixed_from bytes the range's end is cut into
// eight stretches that eight CRC32 chains take while the 512-bit folding takes the part before
// them, in one loop whose shape (turns, each four folds of 256 bytes and `words` words of every
// chain) the length picks; the fold then carries on alone to the chains' stretches, and the
// chains' registers and the fold's are joined once, by carry-less multiplies. Below mixed_from
// it is crc32c_avx512_vpclmul; from twice the longest loop's length, blocks of that loop while
// the rest is longer than two.
std::uint32_t crc32c_avx512_mixed(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_mixed_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_avx512_mixed_layout {
// A turn of five words a chain: four folds (eight 512-bit multiplies, 16 cycles on Zen 5)
// against 40 CRC32 steps (about 15 cycles at 2.7 a cycle), both units about equally busy. Below
// two turns the join's latency costs more than the chains save (one turn of five words: 576 B
// 49.3 cycles a call against crc32c_avx512_vpclmul's 38.1). Cycles a call above the empty call,
// crcpop-sweep --paired --empty on a Zen 5 guest, against vpclmul and crc32c_avx512_fused:
// 1 KiB 55.2, 60.1, 63.1; 1500 B 72.2, 88.2, 91.1; 4 KiB 148, 252, 181; 6000 B 209, 368, 258;
// 8 KiB 310, 508, 345; 12 KiB 494, 764, 508; 16 KiB 26.7 and fused 26.7 bytes a cycle; 32 KiB
// (blocks of the longest loop) 21.9 against 27.2. The shapes with six and seven words cover the
// lengths between whole turns; a chain share above about 62% leaves the fold's multiplies
// waiting on the join (shares of 50, 58 and 65% measured: 58 and 62 alike, 50 up to 14 cycles
// slower at 3-4 KiB). Eight chains of five words (40 steps a turn) in crc32c_avx512_fused's
// blocks measured slower there than its six (16 KiB 24.6 against 26.7 bytes a cycle).
inline constexpr unsigned chains = 8;
// A loop's shape: its turns, and the words each chain takes a turn.
struct Shape {
    std::uint32_t turns, words;
};
inline constexpr Shape shapes[] = {{2, 4}, {2, 5}, {2, 6}, {2, 7},  {3, 5},  {3, 6},  {4, 5},  {4, 6}, {5, 5},
                                   {6, 5}, {7, 5}, {8, 5}, {10, 5}, {12, 5}, {16, 5}, {24, 5}, {32, 5}};
inline constexpr std::uint32_t chain_percent = 62;  // the most of a range the chains take
// The first length shape i serves: its loop fits, and its chains take at most chain_percent.
constexpr std::uint32_t shape_from(std::uint32_t i) {
    const std::uint32_t chained = chains * 8 * shapes[i].turns * shapes[i].words;
    const std::uint32_t fits = crc32c_avx512_layout::turn * shapes[i].turns + chained;
    const std::uint32_t share = (chained * 100 + chain_percent - 1) / chain_percent;
    return i == 0 ? fits : fits > share ? fits : share;
}
inline constexpr auto shape_starts = [] {
    std::array<std::uint32_t, std::size(shapes)> t{};
    for (std::uint32_t i = 0; i < std::size(shapes); ++i) t[i] = shape_from(i);
    return t;
}();
inline constexpr std::uint32_t last_shape = std::size(shapes) - 1;
// The shape of each 64 bytes of lengths, from their first: with the starts more than 64 bytes
// apart, one comparison then finds a length's shape (no search loop, which the compiler would
// make vector code).
inline constexpr std::uint32_t shape_bucket = 64;
static_assert(
    [] {
        for (std::uint32_t i = 1; i < std::size(shapes); ++i)
            if (shape_starts[i] <= shape_starts[i - 1] + shape_bucket) return false;
        return true;
    }(),
    "each 64 bytes of lengths must hold at most one shape's start");
inline constexpr auto bucket_shapes = [] {
    std::array<std::uint8_t, shape_starts[last_shape] / shape_bucket + 1> t{};
    for (std::uint32_t b = 0; b < t.size(); ++b)
        for (std::uint32_t i = 1; i < std::size(shapes); ++i)
            if (b * shape_bucket >= shape_starts[i]) t[b] = static_cast<std::uint8_t>(i);
    return t;
}();
inline constexpr std::uint32_t mixed_from = shape_starts[0];
// The shape for n bytes (at least mixed_from): the last whose start n reaches.
constexpr std::uint32_t shape(std::uint32_t n) {
    if (n >= shape_starts[last_shape]) return last_shape;
    const std::uint32_t i = bucket_shapes[n / shape_bucket];
    return i + (n >= shape_starts[i + 1] ? 1 : 0);
}
// A loop of T turns: one chain's bytes, all the chains', and the join's constants (entry j moves
// a register over j stretches, for times_by_crc32_step).
template <std::uint32_t T, std::uint32_t W>
struct Turns {
    static_assert(W >= 4, "a turn's four folds each go with a word of every chain");
    static constexpr std::uint32_t stretch = 8 * W * T;
    static constexpr std::uint32_t chain_bytes = chains * stretch;
    static constexpr auto join = [] {
        std::array<std::uint32_t, chains + 1> k{};
        for (unsigned j = 1; j <= chains; ++j) k[j] = zmm::times_by_crc32_step(8ll * j * stretch);
        return k;
    }();
};
}  // namespace crc32c_avx512_mixed_layout

// A layout of the fused kernels: turns per block, long and short, the prefetch distance in
// turns (0: none), the chains, and two more block lengths in turns (0: none): one that fits 16
// KiB, taken at most once after the long blocks, and one shorter than the short, taken at most
// once after them. Long and short blocks are whole 64-byte lines, so that each block's fold
// stream starts as the range's does; the fitting block leaves less than the last after it.
template <std::uint32_t LongTurns, std::uint32_t ShortTurns, std::uint32_t Ahead, std::uint32_t Chains = 6,
          std::uint32_t FitTurns = 0, std::uint32_t LastTurns = 0>
struct Crc32cAvx512FusedLayout {
    static constexpr std::uint32_t chains = Chains, words = 5;
    static constexpr std::uint32_t chain_turn = 8 * words;  // one chain's bytes a turn
    static constexpr std::uint32_t fold_turn = crc32c_avx512_layout::turn;
    static constexpr std::uint32_t turn = fold_turn + chains * chain_turn;
    static constexpr std::uint32_t long_turns = LongTurns, short_turns = ShortTurns, ahead = Ahead;
    static constexpr std::uint32_t fit_turns = FitTurns, last_turns = LastTurns;
    static constexpr std::uint32_t long_block = LongTurns * turn, short_block = ShortTurns * turn;
    static constexpr std::uint32_t fit_block = FitTurns * turn, last_block = LastTurns * turn;
    static constexpr std::uint32_t first_block = LastTurns != 0 ? last_block : short_block;  // the shortest
    static_assert(long_block % 64 == 0 && short_block % 64 == 0, "long and short blocks of whole lines");
    static_assert(FitTurns == 0 ||
                      (fit_block > short_block && fit_block < long_block && long_block - fit_block < first_block),
                  "a fitting block lies between the short and the long, and leaves less than a block after it");
    static_assert(LastTurns == 0 || (LastTurns >= 2 && last_block < short_block),
                  "a last block shorter than the short");
};
// The mix of chains and words a turn, measured (bytes a cycle at 16 KiB, 64 KiB, 256 KiB and
// 1 MiB, crcpop-sweep batch mode, one Zen 5 guest): 6 chains of 5 words 26.7, 27.7, 27.6, 25.5;
// 8 of 5: 24.6, 26.6, 27.0, 24.4; 9 of 5: 23.4, 26.4, 26.4, 23.4; 7 of 6: 24.0, 27.0, 27.2, 25.9;
// 6 of 6: 23.7, 26.4, 27.2, 25.8; 9 of 4: 22.9, 26.8, 27.5, 24.6; 12 of 3: 21.0, 24.9, 25.8,
// 23.5. Those ran blocks of whole lines but at 16 KiB, where the longer turns' blocks did not
// fit and shorter ones ran. Seven chains of five (eight 512-bit multiplies and 35 CRC32 steps a
// 536-byte turn) against six, paired on logical processor 6: in one block that fits, 16 KiB
// 0.931 of six's time (28.7 bytes a cycle); in aligned blocks of 32 turns 64 KiB 0.987, 256 KiB
// 0.987; a 30-turn block after another, its loads across lines, 1.15 at 64 KiB. From L2 (64 KiB
// up) a plain read of one stream runs 46 bytes a cycle here (read_avx512, 0.0218 cycles a
// byte), against 127 from L1. Against these seven chains: eight of five in blocks of 30, 28
// (16128 bytes), 8 and 4 turns 16 KiB 0.990, 32 KiB 1.049, 64 KiB 1.016, 256 KiB 0.982; the
// fifth word of each chain issued beside the folds (two words of chain j in group j % 4, four
// groups a turn) rather than in a fifth group of CRC32 steps alone, within 1% at 16 KiB to
// 256 KiB.
// In the caches: seven chains, blocks of 32 turns (17152 bytes), then at most one of 30 (16080,
// the longest within 16 KiB), then of 8 (4288), then at most one of 4 (2144).
using crc32c_avx512_fused_layout = Crc32cAvx512FusedLayout<32, 8, 0, 7, 30, 4>;
// From L2 and L3: blocks of 128 turns (63488 bytes), then of 8 (3968), prefetching 32 turns on.
using crc32c_avx512_fused_prefetch_layout = Crc32cAvx512FusedLayout<128, 8, 32>;
#endif

}  // namespace crcpop
