// SPDX-License-Identifier: BSD-3-Clause
// Prints the EDX and ECX words of CPUID leaf 1, read here independently of the program, so that
// a processor model's real feature bits can be set beside the report it produced; with `words`,
// every word the feature decoder reads, XCR0 included where OSXSAVE allows XGETBV. With an
// instruction's name it executes just that instruction once, to show whether the processor (or
// the emulator) lets it run.
#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Each instruction lives in a function of its own, compiled for its extension alone.
__attribute__((target("popcnt"), noinline)) std::uint32_t run_popcnt(std::uint32_t x) {
    return static_cast<std::uint32_t>(_mm_popcnt_u32(x));
}

__attribute__((target("sse4.2"), noinline)) std::uint32_t run_crc32(std::uint32_t x) {
    return _mm_crc32_u32(0xFFFFFFFFu, x);
}

__attribute__((target("ssse3"), noinline)) std::uint32_t run_pshufb(std::uint32_t x) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(v, _mm_setzero_si128())));
}

__attribute__((target("sse3"), noinline)) std::uint32_t run_lddqu(const std::uint32_t* p) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(p))));
}

__attribute__((target("sse4.1"), noinline)) std::uint32_t run_pminud(std::uint32_t x) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_min_epu32(v, _mm_set1_epi32(0x7FFFFFFF))));
}

__attribute__((target("pclmul"), noinline)) std::uint32_t run_pclmulqdq(std::uint32_t x) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_clmulepi64_si128(v, v, 0)));
}

__attribute__((target("avx"), noinline)) std::uint32_t run_vaddps(std::uint32_t x) {
    const __m256 v = _mm256_set1_ps(static_cast<float>(x));
    return static_cast<std::uint32_t>(_mm256_cvtss_f32(_mm256_add_ps(v, v)));
}

__attribute__((target("avx2"), noinline)) std::uint32_t run_vpshufb(std::uint32_t x) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm256_extract_epi32(_mm256_shuffle_epi8(v, _mm256_setzero_si256()), 7));
}

__attribute__((target("avx2,vpclmulqdq"), noinline)) std::uint32_t run_vpclmulqdq(std::uint32_t x) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm256_extract_epi32(_mm256_clmulepi64_epi128(v, v, 0), 4));
}

__attribute__((target("xsave"), noinline)) std::uint32_t run_xgetbv() { return static_cast<std::uint32_t>(_xgetbv(0)); }

void print_words() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    const unsigned max_leaf = a;
    unsigned edx1 = 0, ecx1 = 0, ebx7 = 0, ecx7 = 0, ecx81 = 0, edx81 = 0, edx87 = 0;
    if (max_leaf >= 1) __cpuid(1, a, b, ecx1, edx1);
    if (max_leaf >= 7) __cpuid_count(7, 0, a, ebx7, ecx7, d);
    __cpuid(0x80000000u, a, b, c, d);
    const unsigned max_ext = a;
    const bool extended = (max_ext & 0xFFFF0000u) == 0x80000000u;
    if (extended && max_ext >= 0x80000001u) __cpuid(0x80000001u, a, b, ecx81, edx81);
    if (extended && max_ext >= 0x80000007u) __cpuid(0x80000007u, a, b, c, edx87);
    std::printf(
        "max %08x ext %08x leaf1_edx %08x leaf1_ecx %08x leaf7_ebx %08x leaf7_ecx %08x "
        "ext1_ecx %08x ext1_edx %08x ext7_edx %08x xcr0 ",
        max_leaf, max_ext, edx1, ecx1, ebx7, ecx7, ecx81, edx81, edx87);
    // XGETBV faults unless the OS has set OSXSAVE.
    if (ecx1 & (1u << 27)) std::printf("%08x\n", run_xgetbv());
    else std::printf("-\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        unsigned eax, ebx, ecx, edx;
        __cpuid(1, eax, ebx, ecx, edx);
        std::printf("edx %08x ecx %08x\n", edx, ecx);
        return 0;
    }
    if (std::strcmp(argv[1], "words") == 0) {
        print_words();
        return 0;
    }
    // volatile keeps the compiler from working the answer out at build time.
    volatile std::uint32_t input = 0x89ABCDEFu;
    const std::uint32_t block[4] = {input, input, input, input};
    const char* const name = argv[1];
    std::uint32_t result;
    if (std::strcmp(name, "popcnt") == 0) {
        result = run_popcnt(input);
    } else if (std::strcmp(name, "crc32") == 0) {
        result = run_crc32(input);
    } else if (std::strcmp(name, "pshufb") == 0) {
        result = run_pshufb(input);
    } else if (std::strcmp(name, "lddqu") == 0) {
        result = run_lddqu(block);
    } else if (std::strcmp(name, "pminud") == 0) {
        result = run_pminud(input);
    } else if (std::strcmp(name, "pclmulqdq") == 0) {
        result = run_pclmulqdq(input);
    } else if (std::strcmp(name, "vaddps") == 0) {
        result = run_vaddps(input);
    } else if (std::strcmp(name, "vpshufb") == 0) {
        result = run_vpshufb(input);
    } else if (std::strcmp(name, "vpclmulqdq") == 0) {
        result = run_vpclmulqdq(input);
    } else if (std::strcmp(name, "xgetbv") == 0) {
        result = run_xgetbv();
    } else {
        std::fprintf(stderr,
                     "usage: cpuid_probe [words|popcnt|crc32|pshufb|lddqu|pminud|pclmulqdq|vaddps|vpshufb|"
                     "vpclmulqdq|xgetbv]\n");
        return 2;
    }
    std::printf("%s %08x\n", name, result);
    return 0;
}
