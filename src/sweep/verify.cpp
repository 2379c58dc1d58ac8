// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sweep/reference.h"

namespace crcpop::sweep {

namespace {

constexpr std::uint32_t every_length_to = 1100;
constexpr std::uint32_t every_offset_below = 64;
constexpr int random_cases = 96;

struct Expected {
    std::uint32_t value, crc_register;
};

}  // namespace

VerifyPlan plan_verify(const std::vector<const KernelEntry*>& kernels, const std::vector<std::uint32_t>& sizes,
                       const std::vector<std::uint32_t>& offsets) {
    VerifyPlan plan;
    std::vector<std::uint32_t> blocks;
    for (const KernelEntry* k : kernels) {
        for (const std::uint32_t b : k->blocks) {
            if (b == 0) break;
            for (const std::uint32_t n : {b - 1, b, b + 1}) blocks.push_back(n);
        }
    }
    for (std::uint32_t o = 0; o < every_offset_below; ++o) {
        auto& at = plan.lengths[o];
        for (std::uint32_t n = 0; n <= every_length_to; ++n) at.push_back(n);
        at.insert(at.end(), blocks.begin(), blocks.end());
    }
    for (const std::uint32_t o : offsets) plan.lengths[o].insert(plan.lengths[o].end(), sizes.begin(), sizes.end());
    // Random cases from a fixed seed, so that a failure repeats; lengths stay small enough for
    // the emulators.
    const std::uint32_t largest =
        std::min<std::uint32_t>(65536, std::max(every_length_to, sizes.empty() ? 0 : sizes.back()));
    std::uint32_t x = 0x2545F491u;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int i = 0; i < random_cases; ++i) {
        const std::uint32_t o = next() % 4096;
        plan.lengths[o].push_back(next() % (largest + 1));
    }
    for (auto& [offset, lengths] : plan.lengths) {
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        plan.bytes = std::max<std::size_t>(plan.bytes, offset + std::size_t{lengths.back()});
        plan.checks += lengths.size();
    }
    return plan;
}

std::string verify(const VerifyPlan& plan, const std::vector<const KernelEntry*>& kernels, const std::uint8_t* buffer,
                   std::uint8_t* destination, std::string& out) {
    // The references of each operation at every planned length, one pass per offset.
    std::map<std::uint32_t, std::vector<Expected>> expected[operation_count];
    for (const KernelEntry* k : kernels) {
        auto& table = expected[static_cast<int>(k->op)];
        if (!table.empty()) continue;
        for (const auto& [offset, lengths] : plan.lengths) {
            RunningReference ref(k->op);
            std::uint32_t fed = 0;
            auto& at = table[offset];
            for (const std::uint32_t n : lengths) {
                ref.feed(buffer + offset + fed, n - fed);
                fed = n;
                at.push_back({ref.value(), ref.crc_register()});
            }
        }
    }
    int width = 6;
    for (const KernelEntry* k : kernels) width = std::max(width, static_cast<int>(std::string(k->id).size()));
    std::string first_failure;
    char line[512];
    for (const KernelEntry* k : kernels) {
        const auto& table = expected[static_cast<int>(k->op)];
        Kernel volatile kernel_slot = k->kernel;
        const Kernel kernel = kernel_slot;
        const RegisterKernel update = k->register_kernel;
        const CopyKernel copy = k->copy_kernel;
        const CountKernel wide = k->wide_kernel;
        std::string failure;
        for (const auto& [offset, lengths] : plan.lengths) {
            const std::vector<Expected>& want = table.at(offset);
            const std::uint8_t* const p = buffer + offset;
            for (std::size_t i = 0; i < lengths.size() && failure.empty(); ++i) {
                const std::uint32_t n = lengths[i];
                if (copy) {
                    // The register from all ones (memcpy alone: unchanged), and the bytes.
                    std::uint8_t* const dst = destination + offset;
                    std::memset(dst, 0, n);
                    const std::uint32_t reg = copy(dst, p, n, 0xFFFFFFFFu);
                    const std::uint32_t wanted = k->copy_alone ? 0xFFFFFFFFu : want[i].crc_register;
                    if (reg != wanted) {
                        std::snprintf(line, sizeof line,
                                      "length %u, offset %u: the copy's register from all ones is "
                                      "0x%08x, the reference 0x%08x",
                                      n, offset, reg, wanted);
                        failure = line;
                    } else if (std::memcmp(dst, p, n) != 0) {
                        std::snprintf(line, sizeof line, "length %u, offset %u: the copy's bytes differ", n, offset);
                        failure = line;
                    }
                    continue;
                }
                const std::uint32_t got = kernel(p, n);
                if (got != want[i].value) {
                    std::snprintf(line, sizeof line,
                                  "length %u, offset %u: returned 0x%08x, the reference gives 0x%08x", n, offset, got,
                                  want[i].value);
                    failure = line;
                } else if (update) {
                    const std::uint32_t reg = update(0xFFFFFFFFu, p, n);
                    if (reg != want[i].crc_register) {
                        std::snprintf(
                            line, sizeof line,
                            "length %u, offset %u: register form from all ones gives 0x%08x, the reference 0x%08x", n,
                            offset, reg, want[i].crc_register);
                        failure = line;
                    }
                } else if (wide) {
                    const std::uint64_t count = wide(p, n);
                    if (count != want[i].value) {
                        std::snprintf(line, sizeof line,
                                      "length %u, offset %u: its wide form gives 0x%llx, the reference 0x%08x", n,
                                      offset, static_cast<unsigned long long>(count), want[i].value);
                        failure = line;
                    }
                }
            }
            if (!failure.empty()) break;
        }
        if (failure.empty()) {
            std::snprintf(line, sizeof line, "%-*s ok, %u lengths and offsets%s\n", width, k->id,
                          static_cast<unsigned>(plan.checks),
                          update ? ", and its register form"
                          : wide ? ", and its wide form"
                          : copy ? ", and the bytes copied"
                                 : "");
        } else {
            std::snprintf(line, sizeof line, "%-*s FAILED at %s\n", width, k->id, failure.c_str());
            if (first_failure.empty()) first_failure = std::string(k->id) + " failed at " + failure;
        }
        out += line;
    }
    return first_failure;
}

}  // namespace crcpop::sweep
