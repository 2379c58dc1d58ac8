// SPDX-License-Identifier: BSD-3-Clause
// Every kernel the tools and the tests measure: ours (the catalogue), then the peers, then the
// library's public entry points, in one table. The library never includes this.
#pragma once

#include "catalogue/catalogue.h"

namespace crcpop {

// The library's entry points in Kernel form, as catalogue-like entries: the sweep times them as a
// caller sees them, and the tests check them as any other kernel.
Catalogue library_catalogue();

// Ours, the peers and the library's, in that order; joined once.
Catalogue measured_kernels();

// The measured kernel with this id, or nullptr.
const KernelEntry* find_measured(std::string_view id);

}  // namespace crcpop
