// SPDX-License-Identifier: BSD-3-Clause
// The 128-bit PMULL steps the folding kernels share: folding a chunk forward, the range's last
// partial chunk, ranges under 16 bytes, and the reduction to 32 bits. Inlined into kernel
// files compiled for PMULL (-march=armv8-a+aes) or more; with SHA3 a fold's two products and
// the data it meets are added by one EOR3. The functions have internal linkage, so each file
// keeps the copy compiled for its own extensions. Every load stays inside [p, p + n).
//
// Bit order. A 64-bit lane loaded from memory holds byte 0 in bits 0..7, as on x86, and
// PMULL's 128-bit product has bit k = XOR of a_i b_j over i + j = k, as PCLMULQDQ's: so the
// frames of clmul_constants.h hold here unchanged. In the CRC's reflected order a lane's bit j
// is x^(63 - j) and a 32-bit constant's bit i is x^(31 - i), so their product's bit k is the
// coefficient of x^(94 - k): read in the 128-bit frame (bit m = x^(127 - m)) it is the product
// times x^33, which each folding constant has taken out beforehand.
#pragma once

#if !defined(__ARM_FEATURE_AES)
#error "a PMULL kernel file is compiled with -march=armv8-a+aes"
#endif

#include <arm_neon.h>

#include <cstdint>

#include "crc32c/clmul_constants.h"
#include "crc32c/partial_words.h"

namespace crcpop::pmull {
namespace {

[[gnu::always_inline]] inline uint8x16_t load16(const std::uint8_t* p) { return vld1q_u8(p); }

[[gnu::always_inline]] inline uint8x16_t from_words(std::uint64_t low, std::uint64_t high) {
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low), vcreate_u64(high)));
}

// The 128-bit carry-less product of two 64-bit values.
[[gnu::always_inline]] inline uint64x2_t multiply(std::uint64_t a, std::uint64_t b) {
    return vreinterpretq_u64_p128(vmull_p64(a, b));
}

// The constant pair as the fold multiplies it: the first lane's in lane 0, the second's in 1.
// The empty asm hides the pair's value from the compiler: knowing it, clang 14 builds each lane
// in a general register and moves it over for a PMULL of its own, and does the same to the
// data's second lane, where PMULL2 needs neither move.
[[gnu::always_inline]] inline poly64x2_t key(clmul::FoldPair k) {
    poly64x2_t v = vreinterpretq_p64_u64(vcombine_u64(vcreate_u64(k.first_lane), vcreate_u64(k.second_lane)));
    __asm__("" : "+w"(v));
    return v;
}

template <std::uint32_t Bytes>
[[gnu::always_inline]] inline poly64x2_t fold_key() {
    constexpr clmul::FoldPair k = clmul::fold_constants(Bytes);
    return key(k);
}

[[gnu::always_inline]] inline uint8x16_t add3(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
#if defined(__ARM_FEATURE_SHA3)
    return veor3q_u8(a, b, c);
#else
    return veorq_u8(veorq_u8(a, b), c);
#endif
}

// A chunk's two lanes each times its constant (PMULL and PMULL2), not yet added.
[[gnu::always_inline]] inline uint8x16_t product_low(uint8x16_t x, poly64x2_t k) {
    return vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(x), 0), vgetq_lane_p64(k, 0)));
}
[[gnu::always_inline]] inline uint8x16_t product_high(uint8x16_t x, poly64x2_t k) {
    return vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(x), k));
}

// The chunk x moved forward by the distance k was made for.
[[gnu::always_inline]] inline uint8x16_t fold(uint8x16_t x, poly64x2_t k) {
    return veorq_u8(product_low(x, k), product_high(x, k));
}

// The same, added to the chunk d found there.
[[gnu::always_inline]] inline uint8x16_t fold_into(uint8x16_t x, poly64x2_t k, uint8x16_t d) {
    return add3(product_low(x, k), product_high(x, k), d);
}

// F * x^32 mod P for a 128-bit chunk F: the register after F's 16 bytes from zero. F's first
// lane L (x^64..x^127) is cut into its 32-bit pieces, each moved onto the second lane H with
// the constant for its distance; a 32-bit piece times a 32-bit constant lands in the 64-bit
// frame times x, so x^63 and x^95 serve x^64 and x^96. The 64-bit value left is taken to 32 bits
// the same way once more and then by Barrett reduction with floor(x^64 / P).
[[gnu::always_inline]] inline std::uint32_t reduce(uint8x16_t f) {
    const uint64x2_t lanes = vreinterpretq_u64_u8(f);
    const std::uint64_t low = vgetq_lane_u64(lanes, 0), high = vgetq_lane_u64(lanes, 1);
    const std::uint64_t q =
        vgetq_lane_u64(veorq_u64(multiply(low & 0xFFFFFFFFu, clmul::x95), multiply(low >> 32, clmul::x63)), 0) ^ high;
    const std::uint64_t z = vgetq_lane_u64(multiply(q & 0xFFFFFFFFu, clmul::x63), 0) ^ (q >> 32);
    const std::uint64_t quotient = vgetq_lane_u64(multiply(z, clmul::mu33), 0) & 0xFFFFFFFFu;
    const std::uint64_t r = z ^ vgetq_lane_u64(multiply(quotient, clmul::p33), 0);
    return static_cast<std::uint32_t>(r >> 32);
}

// The chunk's bytes moved s (0..16) places toward its end, bytes shifted out dropped: TBL gives
// zero for the table's out-of-range indices (0x80), as PSHUFB does.
[[gnu::always_inline]] inline uint8x16_t shift_up(uint8x16_t x, std::uint32_t s) {
    return vqtbl1q_u8(x, load16(clmul::slide + 16 - s));
}

// The n < 16 bytes at p in the low end of a chunk, the rest zero, crc added to the first four.
[[gnu::always_inline]] inline uint8x16_t load_partial(const std::uint8_t* p, std::uint32_t n, std::uint32_t crc) {
    const partial::Words w = partial::load(p, n);
    return from_words(w.low ^ crc, w.high);
}

// The register from crc over n < 16 bytes. The bytes end a chunk with crc added to their first
// four; when n < 4 crc's bytes past the range are the part that only shifts.
[[gnu::always_inline]] inline std::uint32_t short_range(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    const uint8x16_t chunk = shift_up(load_partial(p, n, crc), 16 - n);
    const std::uint32_t shifted = n < 4 ? crc >> (8 * n) : 0;
    return reduce(chunk) ^ shifted;
}

// The chunk x that ends where r (1..15) more bytes at p begin, carried over them: x's first r
// bytes are folded over 16, the rest joined with the r bytes, read with the range's last
// 16-byte load (which ends at p + r and starts inside x's bytes).
[[gnu::always_inline]] inline uint8x16_t fold_tail(uint8x16_t x, const std::uint8_t* p, std::uint32_t r) {
    const uint8x16_t last = load16(p + r - 16);
    const uint8x16_t up = load16(clmul::slide + r);         // up by 16 - r; 0x80 on the first 16 - r
    const uint8x16_t down = load16(clmul::slide + 16 + r);  // down by r
    const uint8x16_t head = vqtbl1q_u8(x, up);
    const uint8x16_t joined = vbslq_u8(vtstq_u8(up, vdupq_n_u8(0x80)), vqtbl1q_u8(x, down), last);
    return fold_into(head, fold_key<16>(), joined);
}

// The register from crc over [p, p + n): four chunks in flight, each moved 64 bytes forward per
// turn and added to the data there; then one chunk, 16-byte steps and the partial last chunk.
[[gnu::always_inline]] inline std::uint32_t run(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    if (n < 16) return short_range(crc, p, n);
    // The register is added to the range's first four bytes.
    uint8x16_t x = veorq_u8(load16(p), from_words(crc, 0));
    if (n >= 64) {
        uint8x16_t a0 = x, a1 = load16(p + 16), a2 = load16(p + 32), a3 = load16(p + 48);
        const std::uint8_t* const end = p + (n & ~63u);
        const poly64x2_t k64 = fold_key<64>();
        for (p += 64; p != end; p += 64) {
            a0 = fold_into(a0, k64, load16(p));
            a1 = fold_into(a1, k64, load16(p + 16));
            a2 = fold_into(a2, k64, load16(p + 32));
            a3 = fold_into(a3, k64, load16(p + 48));
        }
        x = add3(fold(a0, fold_key<48>()), fold(a1, fold_key<32>()), fold_into(a2, fold_key<16>(), a3));
        n &= 63;
    } else {
        p += 16;
        n -= 16;
    }
    const poly64x2_t k16 = fold_key<16>();
    for (; n >= 16; n -= 16, p += 16) x = fold_into(x, k16, load16(p));
    if (n != 0) x = fold_tail(x, p, n);
    return reduce(x);
}

}  // namespace
}  // namespace crcpop::pmull
