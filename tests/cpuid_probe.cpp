// Prints the EDX and ECX words of CPUID leaf 1, read here independently of the program, so that
// a processor model's real feature bits can be set beside the report it produced. With an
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        unsigned eax, ebx, ecx, edx;
        __cpuid(1, eax, ebx, ecx, edx);
        std::printf("edx %08x ecx %08x\n", edx, ecx);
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
    } else {
        std::fprintf(stderr, "usage: cpuid_probe [popcnt|crc32|pshufb|lddqu|pminud]\n");
        return 2;
    }
    std::printf("%s %08x\n", name, result);
    return 0;
}
