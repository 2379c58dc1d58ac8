// SPDX-License-Identifier: BSD-3-Clause
#include "registry/registry.h"

#include <vector>

#include "peers/peers.h"

namespace crcpop {

// The table is built on the first call and not changed afterwards. The Catalogue returned is a
// pointer and a length into that static vector, so it and the entries it reaches stay valid
// between calls.
Catalogue measured_kernels() {
    static const std::vector<KernelEntry> joined = [] {
        std::vector<KernelEntry> all;
        for (const Catalogue part : {catalogue(), peer_catalogue(), library_catalogue()}) {
            all.insert(all.end(), part.begin(), part.end());
        }
#ifdef CRCPOP_MEASURE_SHARED
        const Catalogue shared = shared_library_catalogue();
        all.insert(all.end(), shared.begin(), shared.end());
#endif
        return all;
    }();
    return {joined.data(), joined.size()};
}

const KernelEntry* find_measured(std::string_view id) { return find_kernel(measured_kernels(), id); }

}  // namespace crcpop
