// SPDX-License-Identifier: BSD-3-Clause
// The AVX2 population-count kernels: the nibble lookup on 32-byte vectors, and Harley-Seal's
// carry-save adders over blocks of sixteen vectors, whose outputs the lookup then counts.
#include <immintrin.h>

#include <cstdint>

#include "kernel/load.h"
#include "popcount/bit_counts.h"
#include "popcount/x86/popcount_fast.h"

namespace crcpop {

namespace {

using namespace popcount_avx2_layout;

[[gnu::always_inline]] inline __m256i load_vector(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

struct NibbleLookup {
    __m256i table, low_nibbles;

    // The table and the mask in registers, set once a call.
    [[gnu::always_inline]] NibbleLookup()
        : table(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(nibble_popcounts)))),
          low_nibbles(_mm256_set1_epi8(0x0F)) {}

    // The bit count of each byte of v, 0 to 8 in its lane.
    [[gnu::always_inline]] __m256i operator()(__m256i v) const {
        const __m256i lo = _mm256_and_si256(v, low_nibbles);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles);
        return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
    }
};

// Each 64-bit lane's eight bytes, summed into that lane.
[[gnu::always_inline]] inline __m256i sum_bytes(__m256i v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }

// The bits of `vectors` whole vectors from p on, added to the four 64-bit lanes of total;
// p moves past them.
[[gnu::always_inline]] inline __m256i count_vectors(const std::uint8_t*& p, std::uint32_t vectors,
                                                    const NibbleLookup& lookup, __m256i total) {
    for (std::uint32_t pairs = vectors / 2; pairs != 0;) {
        const std::uint32_t chunk = pairs < pairs_per_chunk ? pairs : pairs_per_chunk;
        pairs -= chunk;
        __m256i chunk_sum = _mm256_setzero_si256();
        for (const std::uint8_t* const end = p + pair * chunk; p != end; p += pair) {
            const __m256i pair = _mm256_add_epi8(lookup(load_vector(p)), lookup(load_vector(p + 32)));
            chunk_sum = _mm256_add_epi8(chunk_sum, pair);
        }
        total = _mm256_add_epi64(total, sum_bytes(chunk_sum));
    }
    if (vectors & 1) {
        total = _mm256_add_epi64(total, sum_bytes(lookup(load_vector(p))));
        p += 32;
    }
    return total;
}

// The bits of the last r (below 32) bytes at p, added to total. The pieces of 16, 8, 4, 2 and
// 1 bytes that r's bits name are each read by a load of exactly that width and assembled into
// one vector, zero elsewhere.
[[gnu::always_inline]] inline __m256i count_last_bytes(const std::uint8_t* p, std::uint32_t r,
                                                       const NibbleLookup& lookup, __m256i total) {
    if (r == 0) return total;
    __m128i low = _mm_setzero_si128();
    __m128i high = low;
    if (r & 16) {
        low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        p += 16;
    }
    if (r & 8) {
        high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        p += 8;
    }
    std::uint32_t w = 0, x = 0;
    if (r & 4) {
        w = load<std::uint32_t>(p);
        p += 4;
    }
    if (r & 2) {
        x = load<std::uint16_t>(p);
        p += 2;
    }
    if (r & 1) x |= std::uint32_t{*p} << 16;
    const __m128i words =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w)), _mm_cvtsi32_si128(static_cast<int>(x)));
    high = _mm_unpacklo_epi64(high, words);
    return _mm256_add_epi64(total, sum_bytes(lookup(_mm256_set_m128i(high, low))));
}

// The sum of the four 64-bit lanes, modulo 2^32.
[[gnu::always_inline]] inline std::uint32_t sum_lanes(__m256i v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}

// A carry-save adder on every bit position: low + b + c, a number from 0 to 3, leaves its low
// bit in low and returns its high bit. b and c are combined first, so that only one operation
// waits on low: the chain that runs through every adder on the same digit stays one deep.
[[gnu::always_inline]] inline __m256i carry_save_add(__m256i& low, __m256i b, __m256i c) {
    const __m256i x = _mm256_xor_si256(b, c);
    const __m256i high = _mm256_or_si256(_mm256_and_si256(b, c), _mm256_and_si256(low, x));
    low = _mm256_xor_si256(low, x);
    return high;
}

// The digits of Harley-Seal's count: bit position i of ones, twos, fours and eights holds one
// binary digit of how many vectors so far had bit i set, less the multiples of 16 counted.
struct Digits {
    __m256i ones, twos, fours, eights;
};

#if defined(__x86_64__)

// Sixteen vectors from p through the adders; the sixteens' per-byte counts go to count.
[[gnu::always_inline]] inline void add_block(Digits& d, __m256i& count, const std::uint8_t* p,
                                             const NibbleLookup& lookup) {
    __m256i twos_a = carry_save_add(d.ones, load_vector(p), load_vector(p + 32));
    __m256i twos_b = carry_save_add(d.ones, load_vector(p + 64), load_vector(p + 96));
    const __m256i fours_a = carry_save_add(d.twos, twos_a, twos_b);
    twos_a = carry_save_add(d.ones, load_vector(p + 128), load_vector(p + 160));
    twos_b = carry_save_add(d.ones, load_vector(p + 192), load_vector(p + 224));
    __m256i fours_b = carry_save_add(d.twos, twos_a, twos_b);
    const __m256i eights_a = carry_save_add(d.fours, fours_a, fours_b);
    twos_a = carry_save_add(d.ones, load_vector(p + 256), load_vector(p + 288));
    twos_b = carry_save_add(d.ones, load_vector(p + 320), load_vector(p + 352));
    const __m256i fours_c = carry_save_add(d.twos, twos_a, twos_b);
    twos_a = carry_save_add(d.ones, load_vector(p + 384), load_vector(p + 416));
    twos_b = carry_save_add(d.ones, load_vector(p + 448), load_vector(p + 480));
    fours_b = carry_save_add(d.twos, twos_a, twos_b);
    const __m256i eights_b = carry_save_add(d.fours, fours_c, fours_b);
    const __m256i sixteens = carry_save_add(d.eights, eights_a, eights_b);
    count = _mm256_add_epi8(count, lookup(sixteens));
}

#else

// The 32-bit builds have eight vector registers, and the tree's deepest point (the last pair
// of vectors) holds the four digits, three carries waiting for their partners and the pair's
// carry: eight values. Written out by hand, the block keeps all of them in registers and the
// sixteens' count alone in memory: one load and one store a block, the least this method
// allows with eight registers (the compiler's own allocation of the same code spills three
// vectors a block). Each adder takes the form its free registers allow.
alignas(32) constexpr std::uint8_t low_nibbles_mask[32] = {
    0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
    0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};

// low + the vectors at offsets b and c from p, as carry_save_add: the carry in h; x and t
// are temporaries.
// clang-format off
#define CRCPOP_CSA_LOADS(low, h, x, t, b, c)        \
    "vmovdqu " b "(%[p]), %[" h "]\n\t"            \
    "vpxor  " c "(%[p]), %[" h "], %[" x "]\n\t"   \
    "vpand  " c "(%[p]), %[" h "], %[" h "]\n\t"   \
    "vpand  %[" x "], %[" low "], %[" t "]\n\t"    \
    "vpxor  %[" x "], %[" low "], %[" low "]\n\t"  \
    "vpor   %[" t "], %[" h "], %[" h "]\n\t"

// The same with no temporary: the carry c ^ ((low ^ c) & (b ^ c)) and the sum low ^ c ^ b,
// reading c three times and b twice.
#define CRCPOP_CSA_LOADS_NO_TEMPORARY(low, h, b, c)  \
    "vpxor  " c "(%[p]), %[" low "], %[" low "]\n\t" \
    "vmovdqu " b "(%[p]), %[" h "]\n\t"             \
    "vpxor  " c "(%[p]), %[" h "], %[" h "]\n\t"    \
    "vpand  %[" low "], %[" h "], %[" h "]\n\t"     \
    "vpxor  " c "(%[p]), %[" h "], %[" h "]\n\t"    \
    "vpxor  " b "(%[p]), %[" low "], %[" low "]\n\t"

// low + b + c for carries b and c in registers, both used up, as carry_save_add: the carry
// in c, t a temporary.
#define CRCPOP_CSA_REGS(low, b, c, t)              \
    "vpand  %[" c "], %[" b "], %[" t "]\n\t"      \
    "vpxor  %[" c "], %[" b "], %[" b "]\n\t"      \
    "vpand  %[" b "], %[" low "], %[" c "]\n\t"    \
    "vpxor  %[" b "], %[" low "], %[" low "]\n\t"  \
    "vpor   %[" t "], %[" c "], %[" c "]\n\t"

// The same with no temporary: b ^ c, then (b & c) | (low & (b ^ c)) as ~(b ^ c) & c and
// ~low' & (b ^ c), one operation deeper.
#define CRCPOP_CSA_REGS_NO_TEMPORARY(low, b, c)    \
    "vpxor  %[" c "], %[" b "], %[" b "]\n\t"      \
    "vpandn %[" c "], %[" b "], %[" c "]\n\t"      \
    "vpxor  %[" b "], %[" low "], %[" low "]\n\t"  \
    "vpandn %[" b "], %[" low "], %[" b "]\n\t"    \
    "vpor   %[" b "], %[" c "], %[" c "]\n\t"
// clang-format on

[[gnu::always_inline]] inline void add_block(Digits& d, __m256i& count, const std::uint8_t* p, const NibbleLookup&) {
    __m256i t0, t1, t2, t3;
    __asm__(CRCPOP_CSA_LOADS("o", "t0", "t1", "t2", "0", "32")      // twos_a: t0
            CRCPOP_CSA_LOADS("o", "t1", "t2", "t3", "64", "96")     // twos_b: t1
            CRCPOP_CSA_REGS("w", "t0", "t1", "t2")                  // fours_a: t1
            CRCPOP_CSA_LOADS("o", "t0", "t2", "t3", "128", "160")   // twos_a: t0
            CRCPOP_CSA_LOADS_NO_TEMPORARY("o", "t2", "192", "224")  // twos_b: t2
            CRCPOP_CSA_REGS("w", "t0", "t2", "t3")                  // fours_b: t2
            CRCPOP_CSA_REGS("f", "t1", "t2", "t3")                  // eights_a: t2
            CRCPOP_CSA_LOADS("o", "t0", "t1", "t3", "256", "288")   // twos_a: t0
            CRCPOP_CSA_LOADS_NO_TEMPORARY("o", "t1", "320", "352")  // twos_b: t1
            CRCPOP_CSA_REGS("w", "t0", "t1", "t3")                  // fours_c: t1
            CRCPOP_CSA_LOADS_NO_TEMPORARY("o", "t0", "384", "416")  // twos_a: t0
            CRCPOP_CSA_LOADS_NO_TEMPORARY("o", "t3", "448", "480")  // twos_b: t3
            CRCPOP_CSA_REGS_NO_TEMPORARY("w", "t0", "t3")           // fours_b: t3
            CRCPOP_CSA_REGS("f", "t1", "t3", "t0")                  // eights_b: t3
            CRCPOP_CSA_REGS("e", "t2", "t3", "t0")                  // sixteens: t3
            // The lookup of the sixteens, added to their count.
            "vbroadcasti128 %[table], %[t2]\n\t"
            "vpand   %[mask], %[t3], %[t0]\n\t"
            "vpsrlw  $4, %[t3], %[t3]\n\t"
            "vpand   %[mask], %[t3], %[t3]\n\t"
            "vpshufb %[t0], %[t2], %[t0]\n\t"
            "vpshufb %[t3], %[t2], %[t3]\n\t"
            "vpaddb  %[t3], %[t0], %[t0]\n\t"
            "vpaddb  %[count], %[t0], %[t0]\n\t"
            "vmovdqu %[t0], %[count]"
            : [o] "+x"(d.ones), [w] "+x"(d.twos), [f] "+x"(d.fours), [e] "+x"(d.eights), [t0] "=&x"(t0), [t1] "=&x"(t1),
              [t2] "=&x"(t2), [t3] "=&x"(t3), [count] "+m"(count)
            : [p] "r"(p), "m"(*reinterpret_cast<const std::uint8_t(*)[block]>(p)),
              [table] "m"(*reinterpret_cast<const __m128i*>(nibble_popcounts)),
              [mask] "m"(*reinterpret_cast<const __m256i*>(low_nibbles_mask)));
}

#undef CRCPOP_CSA_REGS
#undef CRCPOP_CSA_LOADS
#undef CRCPOP_CSA_LOADS_NO_TEMPORARY
#undef CRCPOP_CSA_REGS_NO_TEMPORARY

#endif

[[gnu::always_inline]] inline std::uint32_t count_by_lookup(const std::uint8_t* p, std::uint32_t n) {
    const NibbleLookup lookup;
    const __m256i total = count_vectors(p, n / vector, lookup, _mm256_setzero_si256());
    return sum_lanes(count_last_bytes(p, n % vector, lookup, total));
}

[[gnu::always_inline]] inline std::uint32_t count_by_harley_seal(const std::uint8_t* p, std::uint32_t n) {
    const NibbleLookup lookup;
    __m256i total = _mm256_setzero_si256();
    if (n >= block) {
        // Aligned blocks: unaligned ones split a cache line at every other load, and the adders
        // load each vector once or twice. The head goes through the exact last-bytes path.
        const std::uint32_t head =
            (0u - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))) & (vector - 1);
        total = count_last_bytes(p, head, lookup, total);
        p += head;
        n -= head;
    }
    if (n >= block) {
        Digits d{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        __m256i sixteens_total = _mm256_setzero_si256();  // in each 64-bit lane
        for (std::uint32_t blocks = n / block; blocks != 0;) {
            const std::uint32_t chunk = blocks < blocks_per_chunk ? blocks : blocks_per_chunk;
            blocks -= chunk;
            __m256i sixteens_count = _mm256_setzero_si256();  // per byte, 0 to 8 a block
            for (std::uint32_t k = chunk; k != 0; --k) {
                add_block(d, sixteens_count, p, lookup);
                p += block;
            }
            sixteens_total = _mm256_add_epi64(sixteens_total, sum_bytes(sixteens_count));
        }
        // The weighted digits of one byte stay below 256: 8 * (8 + 4 + 2 + 1) = 120.
        __m256i digits = lookup(d.eights);
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(d.fours));
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(d.twos));
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(d.ones));
        total = _mm256_add_epi64(total, _mm256_slli_epi64(sixteens_total, 4));
        total = _mm256_add_epi64(total, sum_bytes(digits));
    }
    // Fewer than 16 vectors are left: one chunk of the lookup.
    total = count_vectors(p, n / vector % (block / vector), lookup, total);
    return sum_lanes(count_last_bytes(p, n % vector, lookup, total));
}

}  // namespace

std::uint32_t popcount_avx2_lookup(const std::uint8_t* p, std::uint32_t n) { return count_by_lookup(p, n); }

std::uint64_t popcount_avx2_lookup_wide(const std::uint8_t* p, std::uint32_t n) { return count_by_lookup(p, n); }

std::uint32_t popcount_avx2_harley_seal(const std::uint8_t* p, std::uint32_t n) { return count_by_harley_seal(p, n); }

std::uint64_t popcount_avx2_harley_seal_wide(const std::uint8_t* p, std::uint32_t n) {
    return count_by_harley_seal(p, n);
}

}  // namespace crcpop
