// SPDX-License-Identifier: BSD-3-Clause
// What the library's choice tests share, whatever the instruction set: a processor's words (its
// CPUID words, or its HWCAP words on Arm), the choices written out for it size by size, and the
// check of lib::choose against them at both sides of every threshold of the build's tables.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "lib/choose.h"

// A choice from `from` bytes up to the next one's from.
struct Stretch {
    std::size_t from;
    const char* id;
};

template <typename Words>
struct ChoiceCase {
    const char* name;
    Words words;
    crcpop::Operation op;
    const char* forced;  // the environment's kernel, or nullptr
    std::vector<Stretch> runs;
};

inline const char* expected_at(const std::vector<Stretch>& runs, std::size_t n) {
    const char* id = nullptr;
    for (const Stretch& r : runs) {
        if (r.from <= n) id = r.id;
    }
    return id;
}

// lib::choose for the case's decoded words at 0, 1 and the largest size, at each side of every
// threshold of the table (`edges`), and where each of the case's choices starts.
template <typename Words>
void expect_choices(const ChoiceCase<Words>& c, const std::vector<std::size_t>& edges) {
    // The instruction set's decoder (cpu/x86/cpuid.h or cpu/arm/hwcap.h), found beside its words.
    const crcpop::cpu::Features features = decode(c.words);
    std::vector<std::size_t> sizes = {0, 1, ~std::size_t{0}};
    for (const std::size_t edge : edges) {
        sizes.push_back(edge - 1);
        sizes.push_back(edge);
    }
    for (const Stretch& r : c.runs) sizes.push_back(r.from);
    for (const std::size_t n : sizes) {
        const crcpop::KernelEntry* chosen = crcpop::lib::choose(c.op, features, n, c.forced);
        // nullptr is the copy's memcpy followed by the CRC-32C, and nothing else's.
        if (c.op == crcpop::Operation::copy && chosen == nullptr) {
            EXPECT_STREQ(crcpop::lib::memcpy_id, expected_at(c.runs, n)) << n << " bytes";
            continue;
        }
        ASSERT_NE(chosen, nullptr) << n << " bytes";
        EXPECT_STREQ(chosen->id, expected_at(c.runs, n)) << n << " bytes";
        EXPECT_EQ(chosen->op, c.op) << n << " bytes";
        EXPECT_TRUE(features.can_run(chosen->needs)) << chosen->id << " at " << n << " bytes";
    }
}

template <typename Words>
std::string case_name(const testing::TestParamInfo<ChoiceCase<Words>>& info) {
    const crcpop::Operation op = info.param.op;
    return std::string(info.param.name) + (op == crcpop::Operation::crc32c     ? "Crc32c"
                                           : op == crcpop::Operation::popcount ? "Popcount"
                                                                               : "Copy");
}
