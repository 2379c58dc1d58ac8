// SPDX-License-Identifier: BSD-3-Clause
// --verify: times nothing; checks every selected kernel (a copy's bytes too) against the bit-at-a-time reference
// over the selected sizes and offsets, every length 0 to 1,100 at offsets 0 to 63, each
// kernel's block lengths b - 1, b, b + 1 there, and random lengths and offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace crcpop::sweep {

struct VerifyPlan {
    std::map<std::uint32_t, std::vector<std::uint32_t>> lengths;  // offset -> ascending lengths
    std::size_t bytes = 0;                                        // the buffer it reads
    std::size_t checks = 0;
};

VerifyPlan plan_verify(const std::vector<const KernelEntry*>& kernels, const std::vector<std::uint32_t>& sizes,
                       const std::vector<std::uint32_t>& offsets);

// Appends one line per kernel to `out`; returns "" or the line naming the first failing
// kernel, length and offset. A copy copies to the same offset of `destination` (as large as the
// buffer; nullptr when no kernel is a copy) and its bytes are checked too.
std::string verify(const VerifyPlan& plan, const std::vector<const KernelEntry*>& kernels, const std::uint8_t* buffer,
                   std::uint8_t* destination, std::string& out);

}  // namespace crcpop::sweep
