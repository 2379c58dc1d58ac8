// SPDX-License-Identifier: BSD-3-Clause
// --list: the catalogue, with what this processor can run.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "sweep/options.h"

namespace crcpop::sweep {

// "yes", or what is missing: "no: CPUID lacks AVX2", "no: the OS has not enabled AVX state",
// "no: HWCAP lacks SVE".
std::string runnable_text(const KernelEntry& e, const cpu::Features& f);

std::string format_list(Format format, const std::vector<const KernelEntry*>& kernels, const cpu::Features& f);

}  // namespace crcpop::sweep
