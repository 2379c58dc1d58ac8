// SPDX-License-Identifier: BSD-3-Clause
// CRC-32C kernels that fold the range with carry-less multiplication. Each reads exactly
// [p, p + n) from any address and needs no initialisation; K_update(crc, p, n) steps the bare
// register (no initial value, no final inversion) and the plain K is ~K_update(~0u, p, n).
#pragma once

#include <cstdint>

namespace crcpop {

// SSE4.1 and PCLMULQDQ: four 128-bit accumulators over 64 bytes per turn, then 16-byte chunks.
std::uint32_t crc32c_clmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_clmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_clmul_layout {
inline constexpr std::uint32_t chunk = 16;      // one 128-bit register; shorter ranges take their own path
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
inline constexpr std::uint32_t turns = 32;  // per block
inline constexpr std::uint32_t chain_words = 5;  // CRC32 steps per chain and turn, of sizeof(void*) bytes
inline constexpr std::uint32_t folded = crc32c_vpclmul_layout::turn * turns;
inline constexpr std::uint32_t stretch = chain_words * sizeof(void*) * turns;  // one chain's bytes
inline constexpr std::uint32_t block = folded + 3 * stretch;
}  // namespace crc32c_fused_layout

// AVX-512F, AVX-512BW, VPCLMULQDQ, PCLMULQDQ and SSE4.2 (and the OS's ZMM state): 64-byte
// vectors. Below 32 bytes CRC32 steps (faster there than a window, on Zen 5 in both builds);
// up to 64 and 128 bytes one window of one or two vectors; beyond, a 256-byte head window (the
// range's first 1 to 256 bytes) and four accumulators folded over 256 bytes a turn, their
// sixteen lanes moved to the end at once and reduced by two CRC32 steps.
std::uint32_t crc32c_avx512_vpclmul(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_vpclmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
// The same, each turn prefetching (PREFETCHT0) the four lines `stream_ahead` bytes on while
// they lie in the range: for ranges from memory, where the prefetches keep up misses that loads
// feeding dependent multiplies would hold back.
std::uint32_t crc32c_avx512_stream(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_stream_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

namespace crc32c_avx512_layout {
inline constexpr std::uint32_t chain_below = 32;    // shorter ranges take CRC32 steps
inline constexpr std::uint32_t vector = 64;         // one 512-bit register
inline constexpr std::uint32_t pair = 2 * vector;   // the two-vector window
inline constexpr std::uint32_t turn = 4 * vector;   // the four accumulators
inline constexpr std::uint32_t stream_ahead = 16384;
// The stream kernel's first length with prefetching turns: the head, then the distance and a turn.
inline constexpr std::uint32_t stream_prefetch_from = stream_ahead + turn + 1;
}  // namespace crc32c_avx512_layout

#if defined(__x86_64__)
// The same extensions, x86-64 builds only (the chains live in general-purpose registers, which
// a 32-bit build has too few of): the fold and six CRC32 chains side by side. A block is one
// fold stretch (the four accumulators, 256 bytes a turn) followed by six chain stretches (five
// 8-byte words a chain and turn), all taken in one loop of 496-byte turns; each stretch is read
// as one sequential stream. Blocks of long_turns turns while they fit, then of short_turns,
// then crc32c_avx512_vpclmul for the rest.
std::uint32_t crc32c_avx512_fused(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
// The same turn in longer blocks, every stream prefetching (PREFETCHT0) the line it reads
// `ahead` turns on while the next block is in the range: for ranges from L2 and L3.
std::uint32_t crc32c_avx512_fused_prefetch(const std::uint8_t* p, std::uint32_t n);
std::uint32_t crc32c_avx512_fused_prefetch_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// A layout of the fused kernels: turns per block, long and short, and the prefetch distance in
// turns (0: none).
template <std::uint32_t LongTurns, std::uint32_t ShortTurns, std::uint32_t Ahead>
struct Crc32cAvx512FusedLayout {
    static constexpr std::uint32_t chains = 6, words = 5;
    static constexpr std::uint32_t chain_turn = 8 * words;  // one chain's bytes a turn
    static constexpr std::uint32_t fold_turn = crc32c_avx512_layout::turn;
    static constexpr std::uint32_t turn = fold_turn + chains * chain_turn;
    static constexpr std::uint32_t long_turns = LongTurns, short_turns = ShortTurns, ahead = Ahead;
    static constexpr std::uint32_t long_block = LongTurns * turn, short_block = ShortTurns * turn;
};
// In the caches: blocks of 32 turns (15872 bytes), then of 4 (1984).
using crc32c_avx512_fused_layout = Crc32cAvx512FusedLayout<32, 4, 0>;
// From L2 and L3: blocks of 128 turns (63488 bytes), then of 8 (3968), prefetching 32 turns on.
using crc32c_avx512_fused_prefetch_layout = Crc32cAvx512FusedLayout<128, 8, 32>;
#endif

}  // namespace crcpop
