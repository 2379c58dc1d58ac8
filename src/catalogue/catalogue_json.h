// SPDX-License-Identifier: BSD-3-Clause
// The catalogue as JSON data, for the tools (`crcpop-sweep --list --format json`) and the
// machine-code check. Tool-side: it allocates, so kernels and the library never link it.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/features.h"

namespace crcpop {

// {"kernels": [{"id", "report_label" (or null), "op", "needs" (extension names), "method",
// "reach", "reach_unit", "blocks", "owner", "servable", "register_form"}, ...]}, one entry per row
// of `entries` in its order. With `here`, every entry also says whether this processor can run it ("runs") and,
// when not, what is missing: "missing_in_cpu" (CPUID lacks the bit) and "missing_os_state"
// (reported, but the OS has not enabled its register state). With `here` and `library_serves`
// too, "library_serves": whether the library may serve the entry on this processor (the library
// lies above the catalogue, so its caller asks it).
using LibraryServes = bool (*)(const KernelEntry&, const cpu::Features&);
std::string catalogue_json(Catalogue entries, const cpu::Features* here, LibraryServes library_serves = nullptr);
// The same for some of the entries, in the order given.
std::string catalogue_json(const std::vector<const KernelEntry*>& entries, const cpu::Features* here,
                           LibraryServes library_serves = nullptr);

}  // namespace crcpop
