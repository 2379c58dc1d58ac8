// SPDX-License-Identifier: BSD-3-Clause
// Masks of a 64-byte vector's bytes and masked loads of part of one, for code compiled for
// AVX-512F and AVX-512BW. Always inlined.
//
// A masked load reads, and may fault on, only the bytes its mask names. But where a masked-off
// byte lies in a page that is not mapped, this processor (AMD Zen 5) takes a microcode assist of
// some 500 ticks, even for an all-zero mask (measured); a page that holds a byte of the range is
// mapped, so the kernels place every masked load so that all of its 64 bytes lie in such pages.
#pragma once

#include <cstdint>

#include "kernel/x86/avx512_intrinsics.h"

namespace crcpop::zmm_bytes {

inline constexpr std::uintptr_t page = 4096;  // the smallest x86 page

// The bytes of p's page before p.
[[gnu::always_inline]] inline std::uint32_t room_before(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) & (page - 1));
}

// The first r (0 to 64) bytes of a vector.
[[gnu::always_inline]] inline __mmask64 first(std::uint32_t r) {
#if defined(__x86_64__)
    return _cvtu64_mask64(r == 0 ? 0 : ~std::uint64_t{0} >> (64 - r));
#else
    // A 32-bit build has no 64-bit move into a mask register: GCC stores the halves and loads
    // them as one, which store forwarding cannot serve (some 30 ticks). Two halves, unpacked.
    const std::uint32_t low = r >= 32 ? ~0u : (1u << r) - 1;
    const std::uint32_t high = r <= 32 ? 0u : ~0u >> (64 - r);
    return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
#endif
}

// Every byte from k (0 to 64) on.
[[gnu::always_inline]] inline __mmask64 from(std::uint32_t k) { return _knot_mask64(first(k)); }

// Every byte from k (0 to 63) on: one shift, with no test for a whole vector.
[[gnu::always_inline]] inline __mmask64 from_below_64(std::uint32_t k) {
#if defined(__x86_64__)
    return _cvtu64_mask64(~std::uint64_t{0} << k);
#else
    const std::uint32_t low = k >= 32 ? 0u : ~0u << k;
    const std::uint32_t high = k >= 32 ? ~0u << (k - 32) : ~0u;
    return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
#endif
}

// The r (1 to 64) bytes at p, by one masked load: as a vector's first r bytes, or, where the 64
// bytes from p would reach into the next page, as its last r bytes (the load then ends at p + r,
// and its masked-off bytes lie before p in p's page). `shift` says how many places above the
// first the bytes stand: 0 or 64 - r. Every other byte is zero.
struct Part {
    __m512i v;
    std::uint32_t shift;
};

[[gnu::always_inline]] inline Part load_part(const std::uint8_t* p, std::uint32_t r) {
    if (room_before(p) > page - 64) [[unlikely]] {
        // Worked out as an integer: the address may lie before the range's object.
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p) + r - 64;
        return {_mm512_maskz_loadu_epi8(from(64 - r), reinterpret_cast<const void*>(start)), 64 - r};
    }
    return {_mm512_maskz_loadu_epi8(first(r), p), 0};
}

}  // namespace crcpop::zmm_bytes
