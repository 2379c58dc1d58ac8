// Folding with VPCLMULQDQ on 256-bit registers: the 128-bit method with two chunks per
// register, each lane moved by the same distance. Four registers are in flight over 128 bytes
// per turn; what is left goes to 32-byte steps, then to the 128-bit steps of clmul_fold.h.
// The fused kernel runs the same fold beside three CRC32 chains, on the CRC unit.
#include "crc32c/clmul_fold.h"
#include "crc32c/crc32c_folding.h"

#define CRCPOP_VPCLMUL_TARGET "avx2,vpclmulqdq,pclmul"
#define CRCPOP_FUSED_TARGET "sse4.2,avx2,vpclmulqdq,pclmul"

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

// Merges the four accumulators of a 128-byte window into the 16-byte chunk that ends it.
[[gnu::always_inline, gnu::target(CRCPOP_VPCLMUL_TARGET)]] inline __m128i merge(__m256i a0, __m256i a1, __m256i a2,
                                                                              __m256i a3) {
    const __m256i y = _mm256_xor_si256(_mm256_xor_si256(fold(a0, fold_key<96>()), fold(a1, fold_key<64>())),
                                       _mm256_xor_si256(fold(a2, fold_key<32>()), a3));
    return _mm_xor_si128(clmul::fold(_mm256_castsi256_si128(y), clmul::fold_key<16>()),
                         _mm256_extracti128_si256(y, 1));
}

}  // namespace vpclmul

namespace fused {

using namespace crcpop::crc32c_fused_layout;

// A chain's register is held in a Word: the 64-bit instruction's result is already zero-extended,
// and narrowing it to 32 bits would put a move into every step of the chain.
#if defined(__x86_64__)
using Word = std::uint64_t;
[[gnu::always_inline, gnu::target(CRCPOP_FUSED_TARGET)]] inline Word step(Word c, Word w) { return _mm_crc32_u64(c, w); }
#else
using Word = std::uint32_t;
[[gnu::always_inline, gnu::target(CRCPOP_FUSED_TARGET)]] inline Word step(Word c, Word w) { return _mm_crc32_u32(c, w); }
#endif

static_assert(sizeof(Word) == sizeof(void*), "the layout's stretch counts words of this size");

[[gnu::always_inline]] inline Word load_word(const std::uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The register r carried over `Bytes` zero bytes as an 8-byte word: r times the constant, which
// a CRC32 step over the word then multiplies by x^32.
template <std::uint32_t Bytes>
[[gnu::always_inline, gnu::target(CRCPOP_FUSED_TARGET)]] inline __m128i shift_word(std::uint32_t r) {
    constexpr std::uint32_t k = clmul::crc32_shift_constant(Bytes);
    return _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(r)), _mm_cvtsi32_si128(static_cast<int>(k)), 0x00);
}

// One turn: the window's four accumulators folded by k and added to the next 128 bytes at f,
// and chain_words CRC32 steps on each of the three chains at w, w + stretch and w + 2 stretch
// (on the block's last turn, one 8-byte word fewer on the third).
template <bool Last>
[[gnu::always_inline, gnu::target(CRCPOP_FUSED_TARGET)]] inline void turn(__m256i (&a)[4], __m256i k,
                                                                        const std::uint8_t* f, Word (&c)[3],
                                                                        const std::uint8_t* w) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) a[i] = _mm256_xor_si256(vpclmul::fold(a[i], k), vpclmul::load32(f + 32 * i));
    constexpr std::uint32_t third = Last ? chain_words - 8 / sizeof(Word) : chain_words;
#pragma GCC unroll 16
    for (std::uint32_t j = 0; j < chain_words; ++j) {
        c[0] = step(c[0], load_word(w + sizeof(Word) * j));
        c[1] = step(c[1], load_word(w + stretch + sizeof(Word) * j));
        if (j < third) c[2] = step(c[2], load_word(w + 2 * stretch + sizeof(Word) * j));
    }
}

[[gnu::always_inline, gnu::target(CRCPOP_FUSED_TARGET)]] inline std::uint32_t run(std::uint32_t crc,
                                                                                const std::uint8_t* p,
                                                                                std::uint32_t n) {
    if (n < block) return vpclmul::run(crc, p, n);
    // The window starts empty, with the register to be added to the first block's first bytes;
    // folding the empty window by the first turn's distance leaves it empty.
    __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::uint32_t r = crc;
    const __m256i k_turn = vpclmul::fold_key<128>();
    const __m256i k_first = vpclmul::fold_key<3 * stretch + 128>();  // over the last block's chains too
    const std::uint8_t* const end = p + (n / block) * block;
    for (; p != end; p += block) {
        Word c[3] = {0, 0, 0};
        const std::uint8_t* f = p;
        const std::uint8_t* w = p + folded;
        turn<false>(a, k_first, f, c, w);
        a[0] = _mm256_xor_si256(a[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
        for (f += 128, w += chain_words * sizeof(Word); f != p + folded - 128; f += 128, w += chain_words * sizeof(Word))
            turn<false>(a, k_turn, f, c, w);
        // The last turn leaves the third chain's last 8 bytes, to take them with the first two
        // chains' registers carried to the block's end.
        turn<true>(a, k_turn, f, c, w);
        const __m128i carried = _mm_xor_si128(shift_word<2 * stretch>(static_cast<std::uint32_t>(c[0])),
                                              shift_word<stretch>(static_cast<std::uint32_t>(c[1])));
        const std::uint8_t* const last = p + block - 8;
#if defined(__x86_64__)
        r = static_cast<std::uint32_t>(step(c[2], load_word(last) ^ static_cast<Word>(_mm_cvtsi128_si64(carried))));
#else
        r = step(c[2], load_word(last) ^ static_cast<Word>(_mm_cvtsi128_si32(carried)));
        r = step(r, load_word(last + 4) ^ static_cast<Word>(_mm_extract_epi32(carried, 1)));
#endif
    }
    // The window ends where the last block's chains begin: carried over them, reduced, and added
    // to the chains' register, it is the register at the blocks' end.
    const __m128i x = clmul::fold(vpclmul::merge(a[0], a[1], a[2], a[3]), clmul::fold_key<3 * stretch>());
    return vpclmul::run(clmul::reduce(x) ^ r, p, n % block);
}

}  // namespace fused

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] std::uint32_t crc32c_vpclmul_update(std::uint32_t crc, const std::uint8_t* p,
                                                                         std::uint32_t n) {
    return vpclmul::run(crc, p, n);
}

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] std::uint32_t crc32c_vpclmul(const std::uint8_t* p, std::uint32_t n) {
    return ~vpclmul::run(~0u, p, n);
}

[[gnu::target(CRCPOP_FUSED_TARGET)]] std::uint32_t crc32c_fused_update(std::uint32_t crc, const std::uint8_t* p,
                                                                     std::uint32_t n) {
    return fused::run(crc, p, n);
}

[[gnu::target(CRCPOP_FUSED_TARGET)]] std::uint32_t crc32c_fused(const std::uint8_t* p, std::uint32_t n) {
    return ~fused::run(~0u, p, n);
}

[[gnu::target(CRCPOP_FUSED_TARGET)]] std::uint32_t crc32c_fused_shift(std::uint32_t r, std::uint32_t chains_after) {
    const __m128i w = chains_after == 2 ? fused::shift_word<2 * crc32c_fused_layout::stretch>(r)
                                        : fused::shift_word<crc32c_fused_layout::stretch>(r);
#if defined(__x86_64__)
    return static_cast<std::uint32_t>(_mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(w))));
#else
    return _mm_crc32_u32(_mm_crc32_u32(0, static_cast<std::uint32_t>(_mm_cvtsi128_si32(w))),
                         static_cast<std::uint32_t>(_mm_extract_epi32(w, 1)));
#endif
}

[[gnu::target(CRCPOP_VPCLMUL_TARGET)]] void crc32c_vpclmul_fold(const std::uint8_t* chunks, std::uint32_t bytes,
                                                              std::uint8_t* folded) {
    const __m256i f = vpclmul::fold(vpclmul::load32(chunks), vpclmul::key(clmul::fold_constants(bytes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded), f);
}

}  // namespace crcpop
