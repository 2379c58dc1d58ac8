// SPDX-License-Identifier: BSD-3-Clause
// The kernels the library may serve, picked out of our catalogue when the library is compiled:
// nothing else of the catalogue is referred to, so none of the other kernels is linked.
#pragma once

#include <cstddef>
#include <string_view>

#include "catalogue/our_kernels.h"

namespace crcpop::lib {

// The catalogue marks what may be served; the marks are checked again here, so that a wrong
// mark can never hand a caller a masked over-read or a kernel needing start-up, nor leave the
// dispatch without the form it calls.
consteval bool may_serve(const KernelEntry& e) {
    if (!e.servable || e.owner != Owner::ours || e.reach != Reach::exact) return false;
    if (e.op == Operation::copy) return e.copy_kernel != nullptr && !e.copy_alone;
    return e.kernel != nullptr && ((e.op == Operation::popcount && e.wide_kernel != nullptr) ||
                                   (e.op == Operation::crc32c && e.register_kernel != nullptr));
}

consteval std::size_t servable_count() {
    std::size_t n = 0;
    for (const KernelEntry& e : our_kernels) n += may_serve(e);
    return n;
}

struct ServableKernels {
    KernelEntry entry[servable_count()];
    const KernelEntry* begin() const { return entry; }
    const KernelEntry* end() const { return entry + servable_count(); }
};

consteval ServableKernels select_servable() {
    ServableKernels s{};
    std::size_t next = 0;
    for (const KernelEntry& e : our_kernels) {
        if (may_serve(e)) s.entry[next++] = e;
    }
    return s;
}

inline constexpr ServableKernels servable_kernels = select_servable();

// Not constexpr: a preference that names no servable kernel of its operation stops the build here.
const KernelEntry* no_servable_kernel_of_this_operation_has_this_id();

// The servable entry of `op` with this id.
consteval const KernelEntry* servable(Operation op, std::string_view id) {
    for (const KernelEntry& e : servable_kernels.entry) {
        if (e.op == op && id == e.id) return &e;
    }
    return no_servable_kernel_of_this_operation_has_this_id();
}

}  // namespace crcpop::lib
