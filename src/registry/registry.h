// SPDX-License-Identifier: BSD-3-Clause
// Every kernel the tools and the tests measure: ours (the catalogue), then the peers, then the
// library's public entry points, in one table. The library never includes this.
#pragma once

#include "catalogue/catalogue.h"

namespace crcpop {

// The library's entry points in Kernel form, as catalogue-like entries: the sweep times them as a
// caller sees them, and the tests check them as any other kernel.
Catalogue library_catalogue();

// libcrcpop.so's entry points, reached through a PLT (shared_entries.cpp): in crcpop-sweep-shared
// alone, and empty where the module that calls them is not beside the program.
Catalogue shared_library_catalogue();

// Ours, the peers and the library's (the shared library's last, where built in), in that order;
// joined once.
Catalogue measured_kernels();

// The empty call in each form the sweep calls (empty_entries.cpp): "empty" as the catalogue's
// kernels, "empty_library" through the library's wrapper, "empty_copy" as a copy. Not among the
// measured kernels; the sweep adds them when asked to.
Catalogue empty_catalogue();
bool is_empty_call(const KernelEntry& e);
// The empty call of the form `e` is called in.
const KernelEntry& empty_call_for(const KernelEntry& e);

// The measured kernel with this id, or nullptr.
const KernelEntry* find_measured(std::string_view id);

}  // namespace crcpop
