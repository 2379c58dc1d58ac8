// SPDX-License-Identifier: BSD-3-Clause
// The fold and CRC32 chains side by side on 64-byte vectors (crc32c_folding.h). Each block's
// fold stretch runs through the four accumulators of one window, which carries on from block to
// block; its chains start from zero and are joined at the block's end into one register r,
// which goes into the next block's first bytes. A block's first turn also moves the window over
// the previous block's chain stretches; after the last block the window is moved to that
// block's end, reduced and added to r, and crc32c_avx512_vpclmul takes the rest.
#include "kernel/x86/avx512_intrinsics.h"

#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_fold.h"
#include "kernel/load.h"

namespace crcpop {

namespace fused512 {

using namespace zmm;

// What a block of `Turns` turns of layout L needs to know at compile time.
template <typename L, std::uint32_t Turns>
struct Block {
    static constexpr unsigned C = L::chains;
    static constexpr std::uint32_t fold_stretch = L::fold_turn * Turns;
    static constexpr std::uint32_t stretch = L::chain_turn * Turns;  // one chain's bytes
    static constexpr std::uint32_t chain_bytes = C * stretch;
    static constexpr std::uint32_t bytes = fold_stretch + chain_bytes;
    // Chain k's register moved over the C - 1 - k stretches after it, by a multiply and the last
    // chain's final CRC32 step.
    static constexpr auto join = [] {
        std::array<std::uint32_t, C - 1> k{};
        for (unsigned i = 0; i + 1 < C; ++i) k[i] = times_by_crc32_step(8ll * (C - 1 - i) * stretch);
        return k;
    }();
    // The first turn of the block after this one: the window moves over this block's chain
    // stretches and its own first 256 bytes there.
    static constexpr Key512 first_after = uniform(chain_bytes + L::fold_turn);
    // The window after this block, the last: vector i's lanes to the end of the fold stretch,
    // then over the chain stretches.
    static constexpr std::array<Key512, 4> end_keys = {lanes_to_end(192 + chain_bytes), lanes_to_end(128 + chain_bytes),
                                                       lanes_to_end(64 + chain_bytes), lanes_to_end(chain_bytes)};
};

using Window = __m512i[4];
template <typename L>
using Chains = std::uint64_t[L::chains];

// One turn: the window folded over its next 256 bytes at f, and `words` CRC32 steps on each
// chain from w (the last chain takes only `Last`). The steps are issued in groups of one
// accumulator's fold and one word of every chain, kept in that order by compiler barriers (a
// barrier holds the loads, and so the instructions that take them, on its side): issued as the
// compiler groups them, a run of dependent CRC32 steps fills the scheduler and the multiplier
// starves (8 chains of 4 words beside the fold measured 20.5 ticks a turn grouped by chain, 16.9
// interleaved, against 14.6 for the fold alone). With In, `in` is added to the first 64 bytes
// (the register the block starts from). With FoldAhead, each group also prefetches one line of
// the fold stream at f + FoldAhead and of its chains at w + ChainAhead; the caller makes sure
// every such line lies in the range.
template <typename L, std::uint32_t Turns, unsigned Last, std::int32_t FoldAhead = 0, std::int32_t ChainAhead = 0,
          bool In = false>
[[gnu::always_inline]] inline void turn(Window& a, __m512i k, const std::uint8_t* f, Chains<L>& c,
                                        const std::uint8_t* w, __m512i in = __m512i{}) {
    using B = Block<L, Turns>;
    constexpr unsigned C = L::chains, W = L::words, vectors = 4;
    constexpr unsigned groups = W > vectors ? W : vectors;
#pragma GCC unroll 16
    for (unsigned g = 0; g < groups; ++g) {
        const std::uint8_t* const at = f + 64 * g;
        if constexpr (FoldAhead != 0) {
            if (g < vectors) _mm_prefetch(reinterpret_cast<const char*>(at + FoldAhead), _MM_HINT_T0);
#pragma GCC unroll 16
            for (unsigned j = g; j < C; j += groups)
                _mm_prefetch(reinterpret_cast<const char*>(w + j * B::stretch + ChainAhead), _MM_HINT_T0);
        }
        if (g < vectors) a[g] = fold_add(a[g], k, In && g == 0 ? _mm512_xor_epi64(load64(at), in) : load64(at));
#pragma GCC unroll 16
        for (unsigned j = 0; j < C; ++j)
            if (g < W && (j + 1 < C || g < Last))
                c[j] = _mm_crc32_u64(c[j], load<std::uint64_t>(w + j * B::stretch + 8 * g));
        __asm__ __volatile__("" ::: "memory");
    }
}

// One block at p of `Turns` turns, its first turn folding by kf; a and r carry the window and
// the register from block to block. With Ahead (in turns), every stream prefetches the line it
// reads Ahead turns later; in the block's last Ahead turns that line is in the next block, which
// the caller makes sure is in the range.
template <typename L, std::uint32_t Turns, std::uint32_t Ahead>
[[gnu::always_inline]] inline void block(Window& a, std::uint32_t& r, const std::uint8_t* p, __m512i kf, __m512i kt) {
    using B = Block<L, Turns>;
    static_assert(Turns >= 2 && Ahead < Turns,
                  "a block has a first and a last turn, and prefetches at most one block on");
    constexpr unsigned C = L::chains;
    constexpr std::uint32_t step = L::chain_turn;
    // Where each stream's line Ahead turns on is, from the current turn's f and w: in this block
    // (near) or, for the block's last Ahead turns, in the next (far).
    constexpr std::int32_t fold_near = L::fold_turn * Ahead, chain_near = step * Ahead;
    constexpr std::int32_t fold_far = fold_near + B::chain_bytes, chain_far = chain_near + B::bytes - B::stretch;
    Chains<L> c;
#pragma GCC unroll 16
    for (unsigned k = 0; k < C; ++k) c[k] = 0;
    turn<L, Turns, L::words, fold_near, chain_near, true>(a, kf, p, c, p + B::fold_stretch, in_first_word(r));
    const std::uint8_t* f = p + L::fold_turn;
    const std::uint8_t* w = p + B::fold_stretch + step;
    constexpr std::uint32_t near_end = Ahead == 0 ? Turns - 1 : Turns - Ahead;
    for (const std::uint8_t* const f_end = p + L::fold_turn * near_end; f != f_end; f += L::fold_turn, w += step)
        turn<L, Turns, L::words, fold_near, chain_near>(a, kt, f, c, w);
    if constexpr (Ahead != 0) {
        for (const std::uint8_t* const f_end = p + L::fold_turn * (Turns - 1); f != f_end; f += L::fold_turn, w += step)
            turn<L, Turns, L::words, fold_far, chain_far>(a, kt, f, c, w);
    }
    // The last chain leaves its last word, to take it with the other chains' registers carried
    // to the block's end.
    turn<L, Turns, L::words - 1, Ahead == 0 ? 0 : fold_far, chain_far>(a, kt, f, c, w);
    std::uint64_t carried = 0;
#pragma GCC unroll 16
    for (unsigned k = 0; k + 1 < C; ++k)
        carried ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
            _mm_cvtsi32_si128(static_cast<int>(c[k])), _mm_cvtsi32_si128(static_cast<int>(B::join[k])), 0x00)));
    r = static_cast<std::uint32_t>(_mm_crc32_u64(c[C - 1], load<std::uint64_t>(p + B::bytes - 8) ^ carried));
}

// Blocks of `Turns` turns from p while they fit (prefetching while the next block is in the
// range too); kf is the next block's first-turn key.
template <typename L, std::uint32_t Turns>
[[gnu::always_inline]] inline void blocks(Window& a, std::uint32_t& r, const std::uint8_t*& p, std::uint32_t& n,
                                          __m512i& kf) {
    using B = Block<L, Turns>;
    const __m512i kt = key<turn_key>();
    if constexpr (L::ahead != 0 && L::ahead < Turns) {
        for (; n >= 2 * B::bytes; n -= B::bytes, p += B::bytes) {
            block<L, Turns, L::ahead>(a, r, p, kf, kt);
            kf = key<B::first_after>();
        }
    }
    for (; n >= B::bytes; n -= B::bytes, p += B::bytes) {
        block<L, Turns, 0>(a, r, p, kf, kt);
        kf = key<B::first_after>();
    }
}

// The window moved to the end of the last block (of `Turns` turns), reduced, added to r.
template <typename L, std::uint32_t Turns>
[[gnu::always_inline]] inline std::uint32_t window_at_end(const Window& a, std::uint32_t r) {
    using B = Block<L, Turns>;
    __m512i u = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        const __m512i k = _mm512_loadu_si512(B::end_keys[i].q);
        u = _mm512_ternarylogic_epi64(u, _mm512_clmulepi64_epi128(a[i], k, 0x00),
                                      _mm512_clmulepi64_epi128(a[i], k, 0x11), 0x96);
    }
    return reduce(add_lanes(u)) ^ r;
}

template <typename L>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < L::first_block) return crc32c_avx512_vpclmul_update(crc, p, n);
    // The window starts empty: folded by any key it stays empty, and crc goes into the first
    // block's first bytes.
    Window a = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    std::uint32_t r = crc;
    __m512i kf = key<turn_key>();
    // The turns of the last block that ran, whose end the window is moved from.
    std::uint32_t last = L::long_turns;
    blocks<L, L::long_turns>(a, r, p, n, kf);
    if constexpr (L::fit_turns != 0) {
        if (n >= L::fit_block) last = L::fit_turns;
        blocks<L, L::fit_turns>(a, r, p, n, kf);
    }
    if (n >= L::short_block) last = L::short_turns;
    blocks<L, L::short_turns>(a, r, p, n, kf);
    if constexpr (L::last_turns != 0) {
        if (n >= L::last_block) last = L::last_turns;
        blocks<L, L::last_turns>(a, r, p, n, kf);
        if (last == L::last_turns) return crc32c_avx512_vpclmul_update(window_at_end<L, L::last_turns>(a, r), p, n);
    }
    if constexpr (L::fit_turns != 0) {
        if (last == L::fit_turns) return crc32c_avx512_vpclmul_update(window_at_end<L, L::fit_turns>(a, r), p, n);
    }
    r = last == L::short_turns ? window_at_end<L, L::short_turns>(a, r) : window_at_end<L, L::long_turns>(a, r);
    return crc32c_avx512_vpclmul_update(r, p, n);
}

}  // namespace fused512

std::uint32_t crc32c_avx512_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return fused512::run<crc32c_avx512_fused_layout>(crc, p, n);
}

std::uint32_t crc32c_avx512_fused(const std::uint8_t* p, std::uint32_t n) {
    return ~fused512::run<crc32c_avx512_fused_layout>(~0u, p, n);
}

std::uint32_t crc32c_avx512_fused_prefetch_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return fused512::run<crc32c_avx512_fused_prefetch_layout>(crc, p, n);
}

std::uint32_t crc32c_avx512_fused_prefetch(const std::uint8_t* p, std::uint32_t n) {
    return ~fused512::run<crc32c_avx512_fused_prefetch_layout>(~0u, p, n);
}

}  // namespace crcpop
