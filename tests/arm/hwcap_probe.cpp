// SPDX-License-Identifier: BSD-3-Clause
// Prints the processor's HWCAP words, read here independently of the program (getauxval
// straight), so that a processor model's words can be set beside each test run: `words`. With
// an instruction's name it executes just that instruction once, to show whether the processor
// (or the emulator) lets it run: it exits 0 with the right answer, 1 with a wrong one, and dies
// of SIGILL where the instruction is refused. `vls` lists the SVE vector lengths (bytes) the
// processor takes.
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "probe_instructions.h"

namespace {

volatile std::uint64_t input_a = 0x0123456789ABCDEFull, input_b = 0xFEDCBA9876543210ull, input_c = 3;

// The CRC-32C register step over one 64-bit word, one bit at a time.
std::uint32_t bitwise_crc32c(std::uint32_t crc, std::uint64_t word) {
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t bit = (crc ^ static_cast<std::uint32_t>(word >> i)) & 1u;
        crc = (crc >> 1) ^ (bit ? 0x82F63B78u : 0u);
    }
    return crc;
}

// The low 64 bits of the carry-less product.
std::uint64_t bitwise_clmul_low(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i) {
        if ((b >> i) & 1u) r ^= a << i;
    }
    return r;
}

bool run(const char* name) {
    const std::uint64_t a = input_a, b = input_b, c = input_c;
    if (std::strcmp(name, "crc32cx") == 0) return probe_crc32cx(~0u, a) == bitwise_crc32c(~0u, a);
    if (std::strcmp(name, "pmull") == 0) return probe_pmull_low(a, b) == bitwise_clmul_low(a, b);
    if (std::strcmp(name, "eor3") == 0) return probe_eor3(a, b, c) == (a ^ b ^ c);
    if (std::strcmp(name, "cntb") == 0) return probe_sve_bytes() % 16 == 0 && probe_sve_bytes() != 0;
    if (std::strcmp(name, "sve2_eor3") == 0) return probe_sve2_eor3(a, b, c) == (a ^ b ^ c);
    std::fprintf(stderr, "unknown instruction %s\n", name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "words") == 0) {
        std::printf("hwcap %016llx hwcap2 %016llx\n", static_cast<unsigned long long>(getauxval(AT_HWCAP)),
                    static_cast<unsigned long long>(getauxval(AT_HWCAP2)));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "vls") == 0) {
        // Each length the architecture allows (16 to 256 bytes in steps of 16) that the
        // processor takes when asked; none without SVE.
        const int before = prctl(PR_SVE_GET_VL);
        if (before >= 0) {
            for (int vl = 16; vl <= 256; vl += 16) {
                const int got = prctl(PR_SVE_SET_VL, vl);
                if (got >= 0 && (got & PR_SVE_VL_LEN_MASK) == vl) std::printf(" %d", vl);
            }
            prctl(PR_SVE_SET_VL, before & PR_SVE_VL_LEN_MASK);
        }
        std::printf("\n");
        return 0;
    }
    if (argc == 2) {
        // qemu-user writes a core file of its own for a guest killed by a signal, limit allowing.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        return run(argv[1]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s words | vls | crc32cx | pmull | eor3 | cntb | sve2_eor3\n", argv[0]);
    return 2;
}
