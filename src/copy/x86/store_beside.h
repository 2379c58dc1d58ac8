// SPDX-License-Identifier: BSD-3-Clause
// The sources of the copy kernels: the loads of vpclmul::run and fused::run, each stored at the
// same offset of the destination as it is made, so the fold (and the chains) and the copy are
// one pass over the source. Always inlined into the copy kernels' own files, compiled for their
// targets.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "crc32c/x86/vpclmul_fold.h"
#include "kernel/load.h"

namespace crcpop::copy {

template <typename T>
[[gnu::always_inline]] inline void store(void* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// r < 16 bytes from s to d: two loads and stores of the widest word that fits twice, the
// second flush with the end (they overlap unless r is twice the word), or one byte.
[[gnu::always_inline]] inline void copy_short(std::uint8_t* d, const std::uint8_t* s, std::uint32_t r) {
    if (r >= 8) {
        const auto head = load<std::uint64_t>(s), tail = load<std::uint64_t>(s + r - 8);
        store(d, head);
        store(d + r - 8, tail);
    } else if (r >= 4) {
        const auto head = load<std::uint32_t>(s), tail = load<std::uint32_t>(s + r - 4);
        store(d, head);
        store(d + r - 4, tail);
    } else if (r >= 2) {
        const auto head = load<std::uint16_t>(s), tail = load<std::uint16_t>(s + r - 2);
        store(d, head);
        store(d + r - 2, tail);
    } else if (r == 1) {
        *d = *s;
    }
}

// Stores beside the loads with ordinary stores, at any alignment.
struct StoreBeside {
    std::uint8_t* dst;
    const std::uint8_t* src;

    [[gnu::always_inline]] std::uint8_t* at(const std::uint8_t* p) const { return dst + (p - src); }
    [[gnu::always_inline]] __m256i y(const std::uint8_t* p) const {
        const __m256i v = vpclmul::load32(p);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at(p)), v);
        return v;
    }
    [[gnu::always_inline]] __m128i x(const std::uint8_t* p) const {
        const __m128i v = clmul::load16(p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at(p)), v);
        return v;
    }
    [[gnu::always_inline]] void rest(const std::uint8_t* p, std::uint32_t r) const { copy_short(at(p), p, r); }
    template <typename T>
    [[gnu::always_inline]] T word(const std::uint8_t* p) const {
        const T w = load<T>(p);
        store(at(p), w);
        return w;
    }
    // A chain's bytes of a turn (a multiple of its 4- or 8-byte word), in the widest stores that fit.
    template <std::uint32_t Bytes>
    [[gnu::always_inline]] void chain(const std::uint8_t* p) const {
        static_assert(Bytes % 4 == 0);
        std::uint32_t i = 0;
        for (; i + 32 <= Bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at(p + i)), vpclmul::load32(p + i));
        for (; i + 16 <= Bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at(p + i)), clmul::load16(p + i));
        for (; i + 8 <= Bytes; i += 8) store(at(p + i), load<std::uint64_t>(p + i));
        if (i < Bytes) store(at(p + i), load<std::uint32_t>(p + i));
    }
};

// Non-temporal stores, for a destination that starts on a 32-byte boundary: vpclmul::run makes
// its 32-byte loads at multiples of 32 from the range's start and its 16-byte ones at multiples
// of 16, so every such store is aligned, as the instructions need; the rest take ordinary stores.
struct StreamBeside {
    std::uint8_t* dst;
    const std::uint8_t* src;

    [[gnu::always_inline]] std::uint8_t* at(const std::uint8_t* p) const { return dst + (p - src); }
    [[gnu::always_inline]] __m256i y(const std::uint8_t* p) const {
        const __m256i v = vpclmul::load32(p);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(at(p)), v);
        return v;
    }
    [[gnu::always_inline]] __m128i x(const std::uint8_t* p) const {
        const __m128i v = clmul::load16(p);
        _mm_stream_si128(reinterpret_cast<__m128i*>(at(p)), v);
        return v;
    }
    [[gnu::always_inline]] void rest(const std::uint8_t* p, std::uint32_t r) const { copy_short(at(p), p, r); }
};

}  // namespace crcpop::copy
