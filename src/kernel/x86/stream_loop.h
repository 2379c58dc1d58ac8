// SPDX-License-Identifier: BSD-3-Clause
// The loop the AVX-512 read kernels and the VPOPCNTQ population count share, over a vector
// type V whose accumulate step is an XOR for the one and a count and add for the other. Always
// inlined, into files compiled for the extensions V's steps need.
//  - The body is cut into `Streams` contiguous parts of equal length (a multiple of the turn,
//    four vectors), read side by side, so that as many sequential streams run at once.
//  - With a prefetch hint, each turn also prefetches every line `Distance` bytes on in each
//    part, as long as that line lies inside the part: nothing outside [p, p + n) is named.
//  - What is left below Streams turns goes turn by turn, then vector by vector, and V's own
//    tail (one masked load) takes the last bytes.
// Every load starts a multiple of 4 bytes from p, so each 32-bit lane of an accumulator holds
// whole words counted from p (the read's result is their XOR).
#pragma once

#include <cstdint>

#include "kernel/x86/avx512_intrinsics.h"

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

// V provides: type v; static v zero(); static v load(const uint8_t*) (the vector at p, already
// counted where V counts); static v combine(v, v); static v combine3(v, v, v); static uint32_t with_tail(v
// acc, const uint8_t* p, uint32_t r) (acc's result with the r < bytes bytes at p taken in);
// static constexpr uint32_t bytes; static uint32_t small(p, n) for n <= small_limit.
template <typename V, unsigned Streams, Hint H, unsigned Distance>
[[gnu::always_inline]] inline std::uint32_t run(const std::uint8_t* p, std::uint32_t n) {
    using v = typename V::v;
    if (n <= V::small_limit) return V::small(p, n);
    constexpr std::uint32_t turn = vectors_per_turn * V::bytes;
    constexpr std::uint32_t line = 64;
    v a0 = V::zero(), a1 = a0, a2 = a0, a3 = a0;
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
    const std::uint32_t part = n / (Streams * turn) * turn;
    if (part != 0) {
        const std::uint8_t* q = p;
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
        p += Streams * part;
        n -= Streams * part;
    }
    // Below Streams turns: whole turns, then whole vectors, each loop up to a limit set once.
    const std::uint8_t* const end = p + n;
    for (const std::uint8_t* const turns_end = p + (n & ~(turn - 1)); p != turns_end; p += turn) {
        a0 = V::combine(a0, V::load(p));
        a1 = V::combine(a1, V::load(p + V::bytes));
        a2 = V::combine(a2, V::load(p + 2 * V::bytes));
        a3 = V::combine(a3, V::load(p + 3 * V::bytes));
    }
    for (const std::uint8_t* const vectors_end = p + (n & (turn - V::bytes)); p != vectors_end; p += V::bytes)
        a0 = V::combine(a0, V::load(p));
    return V::with_tail(V::combine(V::combine(a0, a1), V::combine(a2, a3)), p, static_cast<std::uint32_t>(end - p));
}

}  // namespace crcpop::stream_loop
