// SPDX-License-Identifier: BSD-3-Clause
// --list: the catalogue, with what this processor can run, as a table, CSV or JSON.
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

// Whether the library may serve this entry on this processor: whether it would take it when forced
// (the library's own choice code decides).
bool library_serves(const KernelEntry& e, const cpu::Features& f);

// {"kernels": [{"id", "report_label" (or null), "op", "needs" (extension names), "method",
// "reach", "reach_unit", "blocks", "owner", "servable", "register_form", "runs",
// "missing_in_cpu" (CPUID or HWCAP lacks the bit), "missing_os_state" (reported, but the OS has
// not enabled its register state), "library_serves"}, ...]}, one entry per line, in the order given.
// The machine-code check and the tests read it.
std::string list_json(const std::vector<const KernelEntry*>& kernels, const cpu::Features& f);

std::string format_list(Format format, const std::vector<const KernelEntry*>& kernels, const cpu::Features& f);

// For each of CRCPOP_CRC32C_KERNEL, CRCPOP_POPCOUNT_KERNEL and CRCPOP_CRC32C_COPY_KERNEL set in the
// environment, what the library does with it: "CRCPOP_POPCOUNT_KERNEL=popcount_avx2: taken, ..." or
// "... ignored: <why>". The library itself never prints.
std::vector<std::string> forced_kernel_notes(const cpu::Features& f);

}  // namespace crcpop::sweep
