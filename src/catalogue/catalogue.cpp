// SPDX-License-Identifier: BSD-3-Clause
#include "catalogue/catalogue.h"

#include "catalogue/our_kernels.h"

namespace crcpop {

Catalogue catalogue() { return {our_kernels.data(), our_kernels.size()}; }

const KernelEntry* find_kernel(Catalogue entries, std::string_view id) {
    for (const KernelEntry& e : entries) {
        if (id == e.id) return &e;
    }
    return nullptr;
}

const char* operation_name(Operation op) {
    switch (op) {
        case Operation::crc32c: return "crc32c";
        case Operation::popcount: return "popcount";
        case Operation::read: return "read";
        case Operation::copy: return "copy";
    }
    return "?";
}

const char* reach_name(Reach r) {
    switch (r) {
        case Reach::exact: return "exact";
        case Reach::masked_head: return "masked_head";
        case Reach::masked_ends: return "masked_ends";
    }
    return "?";
}

const char* owner_name(Owner o) {
    switch (o) {
        case Owner::ours: return "ours";
        case Owner::peer: return "peer";
        case Owner::library: return "library";
    }
    return "?";
}

}  // namespace crcpop
