// SPDX-License-Identifier: BSD-3-Clause
// The fused kernel's loop (fold_chains.h) on x86: VPCLMULQDQ folds a block's first stretch (as
// crc32c_vpclmul does, vpclmul_fold.h) beside three CRC32 chains, joined by one carry-less
// multiply each (crc32c_fused_join.h); ranges shorter than a block are crc32c_vpclmul's. The
// bytes come through a source as vpclmul::run's do, so a copy kernel stores each load beside its
// use. Always inlined into files compiled for crc32c_fused's target or one with its extensions.
#pragma once

#include "crc32c/fold_chains.h"
#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/crc32c_fused_join.h"
#include "crc32c/x86/vpclmul_fold.h"

namespace crcpop {

namespace fused {

// The loop's x86 steps: 256-bit accumulators, and three chains of this build's widest CRC32.
struct Steps {
    using Chain = crc32c_chain::Steps;
    using Word = Chain::Word;
    using Vec = __m256i;
    using Key = __m256i;
    static constexpr unsigned chains = 3;
    static constexpr std::uint32_t chain_words = crc32c_fused_layout::chain_words;
    static constexpr std::uint32_t vector = crc32c_vpclmul_layout::vector;
    static constexpr std::uint32_t turn = crc32c_vpclmul_layout::turn;
    static constexpr std::uint32_t folded = crc32c_fused_layout::folded;
    static constexpr std::uint32_t stretch = crc32c_fused_layout::stretch;
    static constexpr std::uint32_t block = crc32c_fused_layout::block;
    static_assert(block == folded + chains * stretch &&
                  stretch == chain_words * sizeof(Word) * crc32c_fused_layout::turns);

    [[gnu::always_inline]] static Vec empty() { return _mm256_setzero_si256(); }
    template <std::uint32_t Bytes>
    [[gnu::always_inline]] static Key key() {
        return vpclmul::fold_key<Bytes>();
    }
    template <typename Source>
    [[gnu::always_inline]] static Vec fold_into(Vec a, Key k, const std::uint8_t* at, const Source& src) {
        return _mm256_xor_si256(vpclmul::fold(a, k), src.y(at));
    }
    [[gnu::always_inline]] static Vec add_register(Vec a, std::uint32_t r) {
        return _mm256_xor_si256(a, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
    }
    template <typename Source>
    [[gnu::always_inline]] static std::uint32_t join(const Chain::Reg (&c)[chains], const std::uint8_t* last,
                                                     const Source& src) {
        const __m128i carried = _mm_xor_si128(shift_word<2 * stretch>(static_cast<std::uint32_t>(c[0])),
                                              shift_word<stretch>(static_cast<std::uint32_t>(c[1])));
#if defined(__x86_64__)
        return static_cast<std::uint32_t>(
            Chain::word(c[2], src.template word<Word>(last) ^ static_cast<Word>(_mm_cvtsi128_si64(carried))));
#else
        const std::uint32_t r =
            Chain::word(c[2], src.template word<Word>(last) ^ static_cast<Word>(_mm_cvtsi128_si32(carried)));
        return Chain::word(r, src.template word<Word>(last + 4) ^ static_cast<Word>(_mm_extract_epi32(carried, 1)));
#endif
    }
    [[gnu::always_inline]] static __m128i window_end(const Vec (&a)[4]) {
        return clmul::fold(vpclmul::merge(a[0], a[1], a[2], a[3]), clmul::fold_key<chains * stretch>());
    }
    [[gnu::always_inline]] static std::uint32_t reduce(__m128i x) { return clmul::reduce(x); }
    template <typename Source>
    [[gnu::always_inline]] static std::uint32_t short_run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                          const Source& src) {
        return vpclmul::run(crc, p, n, src);
    }
};

template <typename Source = vpclmul::Read>
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                const Source& src = {}) {
    return fold_chains::run<Steps>(crc, p, n, src);
}

}  // namespace fused

}  // namespace crcpop
