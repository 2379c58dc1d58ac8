// SPDX-License-Identifier: BSD-3-Clause
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

std::uint32_t read_cpu_feature_bits() {
    // EAX picks leaf 1 and ECX goes in as zero. EBX and EDX are listed as outputs because CPUID
    // overwrites them, though only ECX is returned.
    std::uint32_t eax = 1, ebx, ecx = 0, edx;
    __asm__ __volatile__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    return ecx;
}

void pin_to_processor_0() {
#ifdef _WIN32
    // The mask has one bit per processor, so 1 is processor 0 alone.
    SetThreadAffinityMask(GetCurrentThread(), 1);
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);  // pid 0: the calling thread
#endif
}
