// SPDX-License-Identifier: BSD-3-Clause
// The loop the AVX-512 read kernels and the VPOPCNTQ population count share, over a vector
// type V whose accumulate step is an XOR for the one and a count and add for the other. Always
// inlined, into files compiled for the extensions V's steps need.
//  - Up to one vector: one masked load, placed by zmm_bytes::load_part; up to two, the first
//    vector and the last bytes (short_range); up to four, two or three whole vectors and the last
//    bytes (quad); no loop.
//  - Beyond, the last bytes come first, by one masked load of the vector that ends where the
//    range ends: its masked-off bytes lie inside the range, so in mapped pages. With one stream
//    they are 1 to 64 bytes; with several, the 0 to 63 past the whole vectors.
//  - The body before them, whole vectors, is cut into `Streams` contiguous parts of equal length
//    (a multiple of the turn, four vectors), read side by side, so that as many sequential
//    streams run at once; with a prefetch hint, each turn also prefetches every line `Distance`
//    bytes on in each part, as long as that line lies inside the part: nothing outside [p, p + n)
//    is named.
//  - What is left below Streams turns goes two vectors and one vector as its length says, then
//    turn by turn, and the accumulators are summed once.
// Every unmasked load starts a multiple of 4 bytes from p, so each 32-bit lane of an accumulator
// holds whole words counted from p (the read's result is their XOR); V::part and V::masked turn
// their vectors to the same lanes.
#pragma once

#include <cstdint>

#include "kernel/x86/avx512_intrinsics.h"
#include "kernel/x86/zmm_bytes.h"

namespace crcpop::stream_loop {

enum class Hint : int { none = -1, nta = _MM_HINT_NTA, t2 = _MM_HINT_T2, t1 = _MM_HINT_T1, t0 = _MM_HINT_T0 };

template <Hint H>
[[gnu::always_inline]] inline void prefetch_line(const std::uint8_t* a) {
    if constexpr (H == Hint::nta) _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_NTA);
    if constexpr (H == Hint::t2) _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T2);
    if constexpr (H == Hint::t1) _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T1);
    if constexpr (H == Hint::t0) _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T0);
}

inline constexpr std::uint32_t vectors_per_turn = 4;

// V provides: type v; static constexpr uint32_t bytes (64); static v zero(); static v load(const
// uint8_t*) (the vector at p, already counted where V counts); static v combine(v, v); static v
// combine3(v, v, v); static v part(p, r) (the r, 1 to bytes, bytes at p, one masked load placed
// by zmm_bytes::load_part, as a vector to combine); static v masked(at, mask, ahead) (the bytes
// of the vector at `at`, `ahead` bytes from p, that mask names, as a vector to combine); static
// uint32_t total(v) (the result of an accumulator); static uint32_t pair_total(v) (the same for
// an accumulator of at most two vectors).

// 1 to two vectors: no loop.
template <typename V>
[[gnu::always_inline]] inline bool is_short(std::uint32_t n) {
    return n - 1 < 2 * V::bytes;  // 0 wraps to the top
}

// The last 1 to bytes bytes of n > bytes, as the top of the vector that ends at p + n: its
// masked-off bytes lie inside the range.
template <typename V>
[[gnu::always_inline]] inline typename V::v last(const std::uint8_t* p, std::uint32_t n) {
    return V::masked(p + n - V::bytes, zmm_bytes::from_below_64((0 - n) % V::bytes), n - V::bytes);
}

// Up to one vector V::part's one load; beyond, the first vector and the last bytes. (One load
// for both lengths, its mask naming nothing up to one vector, cost some 20 cycles more a call
// there on AMD Zen 5: a masked load with an all-zero mask is slow even in a mapped page.)
template <typename V>
[[gnu::always_inline]] inline std::uint32_t short_range(const std::uint8_t* p, std::uint32_t n) {
    if (n <= V::bytes) return V::pair_total(V::part(p, n));
    return V::pair_total(V::combine(V::load(p), last<V>(p, n)));
}

// Beyond two vectors up to four: two or three whole vectors and the last bytes, no loop.
template <typename V>
[[gnu::always_inline]] inline bool is_quad(std::uint32_t n) {
    return n - 1 - 2 * V::bytes < 2 * V::bytes;  // 2 * bytes + 1 to 4 * bytes
}

template <typename V>
[[gnu::always_inline]] inline std::uint32_t quad(const std::uint8_t* p, std::uint32_t n) {
    typename V::v a = V::combine3(V::load(p), V::load(p + V::bytes), last<V>(p, n));
    if (n > 3 * V::bytes) a = V::combine(a, V::load(p + 2 * V::bytes));
    return V::total(a);
}

// run past its first tests, for a caller that chooses among loops by size after them: n = 0 or
// n beyond four vectors.
template <typename V, unsigned Streams, Hint H, unsigned Distance>
[[gnu::always_inline]] inline std::uint32_t run_long(const std::uint8_t* p, std::uint32_t n) {
    using v = typename V::v;
    if (n == 0) return 0;
    constexpr std::uint32_t turn = vectors_per_turn * V::bytes;
    constexpr std::uint32_t line = 64;
    v a0 = V::zero(), a1 = a0, a2 = a0, a3 = a0;
    // The whole vectors before the last bytes (at least four). With one stream the last bytes are
    // 1 to 64, one masked load whatever n; with several they are the range's bytes past its
    // whole vectors, so that a range of a power of two splits into parts of one too (64 KiB in
    // two parts a vector short of 32 KiB each was 6% slower).
    std::uint32_t m = (n - 1) & ~(V::bytes - 1);
    if constexpr (Streams > 1) {
        if (n % V::bytes == 0) m = n;
        else a0 = last<V>(p, n);
    } else {
        a0 = last<V>(p, n);
    }
    // One turn of every part at q: streams in pairs, each pair added to the accumulators in one
    // three-way step.
    const auto turn_at = [&](const std::uint8_t* q, std::uint32_t part) {
#pragma GCC unroll 8
        for (unsigned s = 0; s < Streams; s += 2) {
            const std::uint8_t* const a = q + s * part;
            if (s + 1 < Streams) {
                const std::uint8_t* const b = a + part;
                a0 = V::combine3(a0, V::load(a), V::load(b));
                a1 = V::combine3(a1, V::load(a + V::bytes), V::load(b + V::bytes));
                a2 = V::combine3(a2, V::load(a + 2 * V::bytes), V::load(b + 2 * V::bytes));
                a3 = V::combine3(a3, V::load(a + 3 * V::bytes), V::load(b + 3 * V::bytes));
            } else {
                a0 = V::combine(a0, V::load(a));
                a1 = V::combine(a1, V::load(a + V::bytes));
                a2 = V::combine(a2, V::load(a + 2 * V::bytes));
                a3 = V::combine(a3, V::load(a + 3 * V::bytes));
            }
        }
    };
    // The body's stretch after the parts, below Streams turns, comes first: its vectors below a
    // turn, then its whole turns. With one stream that loop is the last, so nothing after it
    // makes the compiler move the accumulators between registers on every turn.
    std::uint32_t part = 0;
    if constexpr (Streams > 1 || H != Hint::none) part = m / (Streams * turn) * turn;
    const std::uint8_t* r = p + Streams * part;
    const std::uint32_t rest = m - Streams * part;
    const std::uint8_t* const turns_end = r + (rest & ~(turn - 1));
    const std::uint8_t* q = turns_end;
    if (rest & 2 * V::bytes) {
        a1 = V::combine(a1, V::load(q));
        a2 = V::combine(a2, V::load(q + V::bytes));
        q += 2 * V::bytes;
    }
    if (rest & V::bytes) a3 = V::combine(a3, V::load(q));
    for (; r != turns_end; r += turn) {
        a0 = V::combine(a0, V::load(r));
        a1 = V::combine(a1, V::load(r + V::bytes));
        a2 = V::combine(a2, V::load(r + 2 * V::bytes));
        a3 = V::combine(a3, V::load(r + 3 * V::bytes));
        // Each accumulator stays in its register: without this GCC 12 copied three of them to
        // others on every turn, which cost a tenth of the speed in L1.
        asm("" : "+v"(a0), "+v"(a1), "+v"(a2), "+v"(a3));
    }
    if constexpr (Streams > 1 || H != Hint::none) {
        if (part != 0) {
            q = p;
            const std::uint8_t* const part_end = p + part;
            if constexpr (H != Hint::none) {
                // Prefetching turns: the lines Distance on stay inside the part for the whole turn.
                const std::uint8_t* const fetch_end = part > Distance + turn ? part_end - Distance - turn + 1 : p;
                for (; q < fetch_end; q += turn) {
#pragma GCC unroll 8
                    for (unsigned s = 0; s < Streams; ++s)
#pragma GCC unroll 8
                        for (std::uint32_t l = 0; l < turn; l += line) prefetch_line<H>(q + s * part + Distance + l);
                    turn_at(q, part);
                }
            }
            for (; q != part_end; q += turn) turn_at(q, part);
        }
    }
    return V::total(V::combine(V::combine(a0, a1), V::combine(a2, a3)));
}

template <typename V, unsigned Streams, Hint H, unsigned Distance>
[[gnu::always_inline]] inline std::uint32_t run(const std::uint8_t* p, std::uint32_t n) {
    if (is_short<V>(n)) [[likely]]
        return short_range<V>(p, n);
    if (is_quad<V>(n)) return quad<V>(p, n);
    return run_long<V, Streams, H, Distance>(p, n);
}

}  // namespace crcpop::stream_loop
