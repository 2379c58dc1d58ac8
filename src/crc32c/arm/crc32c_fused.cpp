// SPDX-License-Identifier: BSD-3-Clause
// PMULL folding and CRC32CX chains in one loop (fold_chains.h): each block is a stretch that
// four 128-bit accumulators fold, 64 bytes a turn, followed by two stretches that two CRC32CX
// chains take 32 bytes a turn each; the chains join by one PMULL (crc32c_fused_join.h) and
// ranges shorter than a block are the PMULL kernel's. This file alone is compiled with
// -march=armv8-a+crc+aes.
#include "crc32c/arm/crc32_chain.h"
#include "crc32c/arm/crc32c_arm.h"
#include "crc32c/arm/crc32c_fused_join.h"
#include "crc32c/arm/pmull_fold.h"
#include "crc32c/fold_chains.h"

namespace crcpop {

namespace {

namespace layout = crc32c_arm_fused_layout;

// The bytes as they are: no kernel here copies them.
struct Read {
    template <std::uint32_t Bytes>
    [[gnu::always_inline]] void chain(const std::uint8_t*) const {}
};

struct Fused {
    using Chain = crc32_chain::Steps;
    using Vec = uint8x16_t;
    using Key = poly64x2_t;
    static constexpr unsigned chains = 2;
    static constexpr std::uint32_t chain_words = layout::chain_words;
    static constexpr std::uint32_t vector = crc32c_arm_pmull_layout::chunk;
    static constexpr std::uint32_t turn = crc32c_arm_pmull_layout::turn;
    static constexpr std::uint32_t folded = layout::folded;
    static constexpr std::uint32_t stretch = layout::stretch;
    static constexpr std::uint32_t block = layout::block;
    static_assert(folded % turn == 0 && layout::turns >= 2, "whole turns, a first and a last");
    static_assert(block == folded + chains * stretch && stretch == 8 * chain_words * layout::turns);

    [[gnu::always_inline]] static Vec empty() { return vdupq_n_u8(0); }
    template <std::uint32_t Bytes>
    [[gnu::always_inline]] static Key key() {
        return pmull::fold_key<Bytes>();
    }
    [[gnu::always_inline]] static Vec fold_into(Vec a, Key k, const std::uint8_t* at, const Read&) {
        return pmull::fold_into(a, k, pmull::load16(at));
    }
    [[gnu::always_inline]] static Vec add_register(Vec a, std::uint32_t r) {
        return veorq_u8(a, pmull::from_words(r, 0));
    }
    [[gnu::always_inline]] static std::uint32_t join(const Chain::Reg (&c)[chains], const std::uint8_t* last,
                                                     const Read&) {
        return __crc32cd(c[1], load<std::uint64_t>(last) ^ crc32c_arm_fused_join::shift_word<stretch>(c[0]));
    }
    [[gnu::always_inline]] static Vec window_end(const Vec (&a)[4]) {
        const Vec merged =
            pmull::add3(pmull::fold(a[0], pmull::fold_key<48>()), pmull::fold(a[1], pmull::fold_key<32>()),
                        pmull::fold_into(a[2], pmull::fold_key<16>(), a[3]));
        return pmull::fold(merged, pmull::fold_key<chains * stretch>());
    }
    [[gnu::always_inline]] static std::uint32_t reduce(Vec x) { return pmull::reduce(x); }
    [[gnu::always_inline]] static std::uint32_t short_run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n,
                                                          const Read&) {
        return pmull::run(crc, p, n);
    }
};

[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return fold_chains::run<Fused>(crc, p, n, Read{});
}

}  // namespace

std::uint32_t crc32c_arm_fused_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return run(crc, p, n);
}

std::uint32_t crc32c_arm_fused(const std::uint8_t* p, std::uint32_t n) { return ~run(~0u, p, n); }

}  // namespace crcpop
