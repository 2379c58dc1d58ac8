// The AVX2 population-count kernels: the nibble lookup on 32-byte vectors, and Harley-Seal's
// carry-save adders over blocks of sixteen vectors, whose outputs the lookup then counts.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "popcount/popcount_fast.h"

// AVX2 from here to the end of the file only, for these kernels and the helpers they inline;
// every header is included above, so nothing else is compiled with it.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace crcpop {

namespace {

// memcpy compiles to one load of exactly these bytes, at any address.
template <typename Word>
[[gnu::always_inline]] inline std::uint32_t load_word(const std::uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

[[gnu::always_inline]] inline __m256i load_vector(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Up to 31 vectors of per-byte counts (at most 8 each) fit an 8-bit lane: 31 * 8 = 248.
constexpr std::uint32_t vectors_per_chunk = 31;

struct NibbleLookup {
    __m256i table, low_nibbles;

    // Written out: an implicit constructor would not be compiled for AVX2.
    [[gnu::always_inline]] NibbleLookup()
        : table(_mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(nibble_popcounts)))),
          low_nibbles(_mm256_set1_epi8(0x0F)) {}

    // The bit count of each byte of v, 0 to 8 in its lane.
    [[gnu::always_inline]] __m256i operator()(__m256i v) const {
        const __m256i lo = _mm256_and_si256(v, low_nibbles);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles);
        return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
    }
};

// Each 64-bit lane's eight bytes, summed into that lane.
[[gnu::always_inline]] inline __m256i sum_bytes(__m256i v) {
    return _mm256_sad_epu8(v, _mm256_setzero_si256());
}

// The bits of `vectors` whole vectors from p on, added to the four 64-bit lanes of total;
// p moves past them.
[[gnu::always_inline]] inline __m256i count_vectors(const std::uint8_t*& p, std::uint32_t vectors,
                                                    const NibbleLookup& lookup, __m256i total) {
    while (vectors != 0) {
        const std::uint32_t chunk = vectors < vectors_per_chunk ? vectors : vectors_per_chunk;
        vectors -= chunk;
        __m256i chunk_sum = _mm256_setzero_si256();
        for (const std::uint8_t* const end = p + 32 * chunk; p != end; p += 32) {
            chunk_sum = _mm256_add_epi8(lookup(load_vector(p)), chunk_sum);
        }
        total = _mm256_add_epi64(total, sum_bytes(chunk_sum));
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
        w = load_word<std::uint32_t>(p);
        p += 4;
    }
    if (r & 2) {
        x = load_word<std::uint16_t>(p);
        p += 2;
    }
    if (r & 1) x |= std::uint32_t{*p} << 16;
    const __m128i words = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w)),
                                             _mm_cvtsi32_si128(static_cast<int>(x)));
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

// Up to 31 blocks of the sixteens' per-byte counts (at most 8 each) fit an 8-bit lane.
constexpr std::uint32_t blocks_per_chunk = 31;

}  // namespace

std::uint32_t popcount_avx2_lookup(const std::uint8_t* p, std::uint32_t n) {
    const NibbleLookup lookup;
    const __m256i total = count_vectors(p, n / 32, lookup, _mm256_setzero_si256());
    return sum_lanes(count_last_bytes(p, n % 32, lookup, total));
}

std::uint32_t popcount_avx2_harley_seal(const std::uint8_t* p, std::uint32_t n) {
    const NibbleLookup lookup;
    __m256i total = _mm256_setzero_si256();
    if (n >= 512) {
        // Aligned blocks: unaligned ones split a cache line at every other load, and the adders
        // load each vector once or twice. The head goes through the exact last-bytes path.
        const std::uint32_t head = (0u - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))) & 31;
        total = count_last_bytes(p, head, lookup, total);
        p += head;
        n -= head;
    }
    if (n >= 512) {
        // Bit position i of ones, twos, fours and eights holds one binary digit of how many
        // of the vectors so far had bit i set, less the multiples of 16 counted already.
        __m256i ones = _mm256_setzero_si256(), twos = ones, fours = ones, eights = ones;
        __m256i sixteens_total = ones;  // in each 64-bit lane
        for (std::uint32_t blocks = n / 512; blocks != 0;) {
            const std::uint32_t chunk = blocks < blocks_per_chunk ? blocks : blocks_per_chunk;
            blocks -= chunk;
            __m256i sixteens_count = _mm256_setzero_si256();  // per byte, 0 to 8 a block
            for (std::uint32_t k = chunk; k != 0; --k) {
                __m256i twos_a = carry_save_add(ones, load_vector(p), load_vector(p + 32));
                __m256i twos_b = carry_save_add(ones, load_vector(p + 64), load_vector(p + 96));
                const __m256i fours_a = carry_save_add(twos, twos_a, twos_b);
                twos_a = carry_save_add(ones, load_vector(p + 128), load_vector(p + 160));
                twos_b = carry_save_add(ones, load_vector(p + 192), load_vector(p + 224));
                __m256i fours_b = carry_save_add(twos, twos_a, twos_b);
                const __m256i eights_a = carry_save_add(fours, fours_a, fours_b);
                twos_a = carry_save_add(ones, load_vector(p + 256), load_vector(p + 288));
                twos_b = carry_save_add(ones, load_vector(p + 320), load_vector(p + 352));
                const __m256i fours_c = carry_save_add(twos, twos_a, twos_b);
                twos_a = carry_save_add(ones, load_vector(p + 384), load_vector(p + 416));
                twos_b = carry_save_add(ones, load_vector(p + 448), load_vector(p + 480));
                fours_b = carry_save_add(twos, twos_a, twos_b);
                const __m256i eights_b = carry_save_add(fours, fours_c, fours_b);
                const __m256i sixteens = carry_save_add(eights, eights_a, eights_b);
                sixteens_count = _mm256_add_epi8(sixteens_count, lookup(sixteens));
                p += 512;
            }
            sixteens_total = _mm256_add_epi64(sixteens_total, sum_bytes(sixteens_count));
        }
        // The weighted digits of one byte stay below 256: 8 * (8 + 4 + 2 + 1) = 120.
        __m256i digits = lookup(eights);
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(fours));
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(twos));
        digits = _mm256_add_epi8(_mm256_add_epi8(digits, digits), lookup(ones));
        total = _mm256_add_epi64(total, _mm256_slli_epi64(sixteens_total, 4));
        total = _mm256_add_epi64(total, sum_bytes(digits));
    }
    // Fewer than 16 vectors are left: one chunk of the lookup.
    total = count_vectors(p, n / 32 % 16, lookup, total);
    return sum_lanes(count_last_bytes(p, n % 32, lookup, total));
}

}  // namespace crcpop

#pragma GCC pop_options
