// SPDX-License-Identifier: BSD-3-Clause
// The program's own entry routine, run with the stack pointer 4, 8 or 12 bytes off a 16-byte
// boundary. 32-bit Windows promises only 4-byte stack alignment, so code that keeps an SSE
// value in a stack slot it assumes to be 16-byte aligned faults here instead of on a user's
// machine one day. The routine is renamed rather than copied, so that this runs exactly what
// the program runs (and so that the compiler gives it none of the care it gives main).
#define main crcpop_main
#include "report/main.cpp"
#undef main

#include <cstdio>
#include <cstdlib>

namespace {

// Calls fn with the stack pointer offset bytes below a 16-byte boundary at the call.
__attribute__((noinline)) int call_with_stack_offset(int (*fn)(), std::uint32_t offset) {
    int result;
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %%edi, %%esp\n\t"
        "call *%%ebx\n\t"
        "movl %%esi, %%esp"
        : "=a"(result)
        : "b"(fn), "D"(offset)
        : "ecx", "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const long offset = argc == 2 ? std::strtol(argv[1], nullptr, 10) : -1;
    if (offset != 4 && offset != 8 && offset != 12) {
        std::fprintf(stderr, "usage: crcpop_misaligned 4|8|12\n");
        return 2;
    }
    return call_with_stack_offset(crcpop_main, static_cast<std::uint32_t>(offset));
}
