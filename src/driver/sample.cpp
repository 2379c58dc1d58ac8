#include "sample.h"

#include <cstddef>
#include <cstdio>

PlacedSampleRegion placed_sample_region;

static_assert(sizeof(SampleRegion) == 1024 + sample_buffer_size + 8192, "the arrays must be adjacent");
static_assert(offsetof(PlacedSampleRegion, region) % 16 == 8, "sample_buffer starts 8 bytes past a 16-byte boundary");

void fill_with_sample_bytes(std::uint8_t* dst, std::size_t n) {
    std::uint32_t x = 0x78251344u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 214013u + 2531011u;
        dst[i] = static_cast<std::uint8_t>(x >> 16);
    }
}

void fill_sample_buffer() { fill_with_sample_bytes(sample_buffer, sample_buffer_size); }

// CPUID leaf 0 serialises, so the counter is read only after everything before it has retired.
// The memory clobber keeps the kernel call from being moved across either reading.
static inline __attribute__((always_inline)) std::uint32_t serialised_tsc() {
    std::uint32_t eax = 0, ebx, ecx, edx;
    __asm__ __volatile__("cpuid\n\trdtsc" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : : "memory");
    return eax;
}

__attribute__((noinline)) void measure_row(const char* label, Kernel kernel) {
    std::printf("%-15s", label);
    for (const std::uint32_t size : size_columns) {
        const std::uint8_t* const p = &sample_buffer[1];
        const std::uint32_t n = size - 1;
        std::uint32_t best = 0xFFFFFFFFu;
        std::uint32_t result = 0;
        for (int call = 0; call < 20; ++call) {
            const std::uint32_t t0 = serialised_tsc();
            result = kernel(p, n);
            const std::uint32_t t1 = serialised_tsc();
            const std::uint32_t elapsed = t1 - t0;
            if (elapsed < best) best = elapsed;
        }
        // The count goes through %d as the report's format fixes it: past 2^31 it prints negative.
        std::printf("%8d [%8x]", static_cast<int>(best), static_cast<unsigned>(result));
    }
    std::printf("\n");
}
