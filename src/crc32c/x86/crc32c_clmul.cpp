// SPDX-License-Identifier: BSD-3-Clause
// Folding with PCLMULQDQ on 128-bit registers: four chunks in flight, each moved 64 bytes
// forward per turn and added to the data there; at the end the four are folded into one, then
// 16-byte steps, the partial last chunk, and the reduction to 32 bits.
#include "crc32c/x86/crc32c_folding.h"

#include "crc32c/x86/clmul_fold.h"

namespace crcpop {

std::uint32_t crc32c_clmul_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    using namespace clmul;
    constexpr std::uint32_t chunk = crc32c_clmul_layout::chunk, turn = crc32c_clmul_layout::turn;
    if (n < chunk) return short_range(crc, p, n);
    // The register is added to the range's first four bytes.
    __m128i x = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    if (n >= turn) {
        __m128i a0 = x, a1 = load16(p + 16), a2 = load16(p + 32), a3 = load16(p + 48);
        const std::uint8_t* const end = p + (n & ~(turn - 1));
        const __m128i k_turn = fold_key<turn>();
        for (p += turn; p != end; p += turn) {
            a0 = _mm_xor_si128(fold(a0, k_turn), load16(p));
            a1 = _mm_xor_si128(fold(a1, k_turn), load16(p + 16));
            a2 = _mm_xor_si128(fold(a2, k_turn), load16(p + 32));
            a3 = _mm_xor_si128(fold(a3, k_turn), load16(p + 48));
        }
        x = _mm_xor_si128(_mm_xor_si128(fold(a0, fold_key<48>()), fold(a1, fold_key<32>())),
                          _mm_xor_si128(fold(a2, fold_key<16>()), a3));
        n &= turn - 1;
    } else {
        p += chunk;
        n -= chunk;
    }
    const __m128i k_chunk = fold_key<chunk>();
    for (; n >= chunk; n -= chunk, p += chunk) x = _mm_xor_si128(fold(x, k_chunk), load16(p));
    if (n != 0) x = fold_tail(x, p, n);
    return reduce(x);
}

// The register form inlined, rather than called: a call and its return are a good part of a
// short range's time.
[[gnu::flatten]] std::uint32_t crc32c_clmul(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_clmul_update(~0u, p, n);
}

}  // namespace crcpop
