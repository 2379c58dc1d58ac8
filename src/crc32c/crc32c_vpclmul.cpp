// Folding with VPCLMULQDQ on 256-bit registers: the 128-bit method with two chunks per
// register, each lane moved by the same distance. Four registers are in flight over 128 bytes
// per turn; what is left goes to 32-byte steps, then to the 128-bit steps of clmul_fold.h.
#include "crc32c/clmul_fold.h"
#include "crc32c/crc32c_folding.h"

#define CRCPOP_VPCLMUL_TARGET "avx2,vpclmulqdq,pclmul"

namespace crcpop {

namespace vpclmul {

using clmul::FoldPair;

[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline __m256i key(FoldPair k) {
    const auto first = static_cast<long long>(k.first_lane);
    const auto second = static_cast<long long>(k.second_lane);
    return _mm256_set_epi64x(second, first, second, first);
}

template <std::uint32_t Bytes>
[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline __m256i fold_key() {
    constexpr FoldPair k = clmul::fold_constants(Bytes);
    return vpclmul::key(k);
}

[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline __m256i fold(__m256i y, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11));
}

// The register from crc over [p, p + n): the whole of crc32c_vpclmul_update, inlined into the
// kernels of this family.
[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline std::uint32_t run(std::uint32_t crc,
                                                                                  const std::uint8_t* p,
                                                                                  std::uint32_t n) {
    if (n < 16) return clmul::short_range(crc, p, n);
    const __m128i crc_chunk = _mm_cvtsi32_si128(static_cast<int>(crc));  // added to the first four bytes
    __m128i x;
    if (n < 32) {
        x = _mm_xor_si128(clmul::load16(p), crc_chunk);
        p += 16;
        n -= 16;
    } else {
        __m256i y = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(crc_chunk));
        if (n >= 128) {
            __m256i a0 = y, a1 = load32(p + 32), a2 = load32(p + 64), a3 = load32(p + 96);
            const std::uint8_t* const end = p + (n & ~127u);
            const __m256i k128 = fold_key<128>();
            for (p += 128; p != end; p += 128) {
                a0 = _mm256_xor_si256(fold(a0, k128), load32(p));
                a1 = _mm256_xor_si256(fold(a1, k128), load32(p + 32));
                a2 = _mm256_xor_si256(fold(a2, k128), load32(p + 64));
                a3 = _mm256_xor_si256(fold(a3, k128), load32(p + 96));
            }
            y = _mm256_xor_si256(_mm256_xor_si256(fold(a0, fold_key<96>()), fold(a1, fold_key<64>())),
                                 _mm256_xor_si256(fold(a2, fold_key<32>()), a3));
            n &= 127;
        } else {
            p += 32;
            n -= 32;
        }
        const __m256i k32 = fold_key<32>();
        for (; n >= 32; n -= 32, p += 32) y = _mm256_xor_si256(fold(y, k32), load32(p));
        x = _mm_xor_si128(clmul::fold(_mm256_castsi256_si128(y), clmul::fold_key<16>()),
                          _mm256_extracti128_si256(y, 1));
    }
    if (n >= 16) {
        x = _mm_xor_si128(clmul::fold(x, clmul::fold_key<16>()), clmul::load16(p));
        p += 16;
        n -= 16;
    }
    if (n != 0) x = clmul::fold_tail(x, p, n);
    return clmul::reduce(x);
}

}  // namespace vpclmul

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] std::uint32_t crc32c_vpclmul_update(std::uint32_t crc, const std::uint8_t* p,
                                                                         std::uint32_t n) {
    return vpclmul::run(crc, p, n);
}

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] std::uint32_t crc32c_vpclmul(const std::uint8_t* p, std::uint32_t n) {
    return ~vpclmul::run(~0u, p, n);
}

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] void crc32c_vpclmul_fold(const std::uint8_t* chunks, std::uint32_t bytes,
                                                              std::uint8_t* folded) {
    const __m256i f = vpclmul::fold(vpclmul::load32(chunks), vpclmul::key(clmul::fold_constants(bytes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded), f);
}

}  // namespace crcpop
