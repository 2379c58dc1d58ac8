// SPDX-License-Identifier: BSD-3-Clause
// One process of the forced-kernel test: the library's results (the copy's bytes too) against the
// references over many lengths and offsets, then the kernel it chose at a few sizes. The dispatch is chosen
// once per process, so tests/library_forced.py starts one of these per environment setting.
//   crcpop_library_forced --list   every measured kernel: id, operation, owner, servable, runnable,
//                                  needs (comma-separated extension names, or -)
//   crcpop_library_forced          check, then print the choices
//   crcpop_library_forced --choices N...   only the choices, at these sizes (for the bench)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/extension_names.h"
#include "cpu/features.h"
#include "crcpop/crcpop.h"
#include "reference.h"
#include "registry/registry.h"

namespace {

// Each power of two from 1 B to 64 MiB, so the printed choices show every threshold, and the
// largest length.
constexpr std::size_t probe_sizes[] = {0,       1,       2,       4,       8,       16,      32,      64,
                                       128,     256,     512,     1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14,
                                       1 << 15, 1 << 16, 1 << 17, 1 << 18, 1 << 19, 1 << 20, 1 << 21, 1 << 22,
                                       1 << 23, 1 << 24, 1 << 25, 1 << 26, SIZE_MAX};

int list() {
    const crcpop::cpu::Features features = crcpop::cpu::detect();
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) {
        std::printf("%s %s %s %d %d %s\n", e.id, crcpop::operation_name(e.op), crcpop::owner_name(e.owner),
                    e.servable ? 1 : 0, features.can_run(e.needs) ? 1 : 0,
                    crcpop::extension_names(e.needs, ",", "-").c_str());
    }
    return 0;
}

void print_choices(const std::size_t* sizes, std::size_t count) {
    const struct {
        const char* op;
        const char* (*kernel)(std::size_t);
    } queries[] = {
        {"crc32c", crcpop_crc32c_kernel}, {"popcount", crcpop_popcount_kernel}, {"copy", crcpop_crc32c_copy_kernel}};
    for (const auto& q : queries) {
        std::printf("%s", q.op);
        for (std::size_t i = 0; i < count; ++i) std::printf(" %zu:%s", sizes[i], q.kernel(sizes[i]));
        std::printf("\n");
    }
}

int check() {
    std::vector<std::uint8_t> data(70000), copy(70000 + 64);
    fill_random(data.data(), data.size(), 2024);
    int failures = 0;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {511, 512, 513, 1000, 4095, 4096, 65539}) lengths.push_back(n);
    for (std::size_t offset : {0, 1, 5, 63}) {
        for (std::size_t n : lengths) {
            const std::uint8_t* p = data.data() + offset;
            const std::uint32_t crc = reference_crc32c(p, n);
            const std::size_t cut = n / 3;
            std::uint8_t* const dst = copy.data() + 64 - offset;
            const bool copied = crcpop_crc32c_copy(dst, p, n, 0) == crc && std::memcmp(dst, p, n) == 0;
            if (crcpop_crc32c(p, n) != crc || crcpop_crc32c_extend(crcpop_crc32c(p, cut), p + cut, n - cut) != crc ||
                crcpop_popcount(p, n) != reference_popcount(p, n) || !copied) {
                if (++failures <= 5) std::printf("wrong result: n %zu offset %zu\n", n, offset);
            }
        }
    }
    if (crcpop_crc32c(nullptr, 0) != 0 || crcpop_popcount(nullptr, 0) != 0 ||
        crcpop_crc32c_copy(nullptr, nullptr, 0, 0) != 0) {
        std::printf("wrong result for an empty range at null\n");
        ++failures;
    }
    print_choices(probe_sizes, sizeof probe_sizes / sizeof probe_sizes[0]);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list();
    if (argc == 1) return check();
    if (argc > 2 && std::strcmp(argv[1], "--choices") == 0) {
        std::vector<std::size_t> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
        print_choices(sizes.data(), sizes.size());
        return 0;
    }
    std::fprintf(stderr, "usage: %s [--list | --choices N...]\n", argv[0]);
    return 2;
}
