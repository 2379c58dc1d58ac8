// SPDX-License-Identifier: BSD-3-Clause
#include "sample.h"

#include <cstdio>

#include "report/sample_bytes.h"

void fill_sample_buffer() { crcpop::fill_with_sample_bytes(crcpop::sample_buffer, crcpop::sample_buffer_size); }

// CPUID leaf 0 serialises, so the counter is read only after everything before it has retired.
// The memory clobber keeps the kernel call from being moved across either reading.
static inline __attribute__((always_inline)) std::uint32_t serialised_tsc() {
    std::uint32_t eax = 0, ebx, ecx, edx;
    __asm__ __volatile__("cpuid\n\trdtsc" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : : "memory");
    return eax;
}

__attribute__((noinline)) void measure_row(const char* label, crcpop::Kernel kernel) {
    std::printf("%-15s", label);
    for (const std::uint32_t size : size_columns) {
        const std::uint8_t* const p = &crcpop::sample_buffer[1];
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
