// Folding with PCLMULQDQ on 128-bit registers: four chunks in flight, each moved 64 bytes
// forward per turn and added to the data there; at the end the four are folded into one, then
// 16-byte steps, the partial last chunk, and the reduction to 32 bits.
#include "crc32c/clmul_fold.h"
#include "crc32c/crc32c_folding.h"

namespace crcpop {

[[gnu::target(CRCPOP_CLMUL_TARGET)]] std::uint32_t crc32c_clmul_update(std::uint32_t crc, const std::uint8_t* p,
                                                                     std::uint32_t n) {
    using namespace clmul;
    if (n < 16) return short_range(crc, p, n);
    // The register is added to the range's first four bytes.
    __m128i x = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    if (n >= 64) {
        __m128i a0 = x, a1 = load16(p + 16), a2 = load16(p + 32), a3 = load16(p + 48);
        const std::uint8_t* const end = p + (n & ~63u);
        const __m128i k64 = fold_key<64>();
        for (p += 64; p != end; p += 64) {
            a0 = _mm_xor_si128(fold(a0, k64), load16(p));
            a1 = _mm_xor_si128(fold(a1, k64), load16(p + 16));
            a2 = _mm_xor_si128(fold(a2, k64), load16(p + 32));
            a3 = _mm_xor_si128(fold(a3, k64), load16(p + 48));
        }
        x = _mm_xor_si128(_mm_xor_si128(fold(a0, fold_key<48>()), fold(a1, fold_key<32>())),
                          _mm_xor_si128(fold(a2, fold_key<16>()), a3));
        n &= 63;
    } else {
        p += 16;
        n -= 16;
    }
    const __m128i k16 = fold_key<16>();
    for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(fold(x, k16), load16(p));
    if (n != 0) x = fold_tail(x, p, n);
    return reduce(x);
}

[[gnu::target(CRCPOP_CLMUL_TARGET)]] void crc32c_clmul_fold(const std::uint8_t* chunk, std::uint32_t bytes,
                                                           std::uint8_t* folded) {
    const __m128i f = clmul::fold(clmul::load16(chunk), clmul::key(clmul::fold_constants(bytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), f);
}

[[gnu::target(CRCPOP_CLMUL_TARGET)]] std::uint32_t crc32c_clmul_reduce(const std::uint8_t* chunk) {
    return clmul::reduce(clmul::load16(chunk));
}

[[gnu::target(CRCPOP_CLMUL_TARGET)]] std::uint32_t crc32c_clmul(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_clmul_update(~0u, p, n);
}

}  // namespace crcpop
