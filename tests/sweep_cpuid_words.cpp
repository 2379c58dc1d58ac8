// Prints the CPUID words (and XCR0, read only when OSXSAVE is set) that decide which kernels a
// processor can run, so that scripts/sweep_models.py can set each QEMU model's own words beside
// crcpop-sweep's --list under that model.
#include <cpuid.h>

#include <cstdint>
#include <cstdio>

int main() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    const unsigned max_leaf = a;
    unsigned l1c = 0, l1d = 0, l7b = 0, l7c = 0, e1c = 0, e1d = 0;
    __cpuid(1, a, b, l1c, l1d);
    if (max_leaf >= 7) __cpuid_count(7, 0, a, l7b, l7c, d);
    __cpuid(0x80000000u, a, b, c, d);
    if (a >= 0x80000001u) __cpuid(0x80000001u, a, b, e1c, e1d);
    std::uint64_t xcr0 = 0;
    if (l1c & (1u << 27)) {
        unsigned lo, hi;
        __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (std::uint64_t{hi} << 32) | lo;
    }
    std::printf("leaf1_ecx %08x leaf1_edx %08x leaf7_ebx %08x leaf7_ecx %08x ext1_ecx %08x ext1_edx %08x xcr0 %016llx\n",
                l1c, l1d, l7b, l7c, e1c, e1d, static_cast<unsigned long long>(xcr0));
    return 0;
}
