// SPDX-License-Identifier: BSD-3-Clause
// What a catalogue entry says about a kernel, and the table of ours (our_kernels.h). The sweep,
// the tests and the machine-code check take their kernels from entries, and the library its
// servable ones; each entry is made of the kernel's one declaration (declared_kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cpu/features.h"
#include "kernel/kernel.h"

namespace crcpop {

// A copy is a CRC-32C of the bytes it copies; its entries hold a CopyKernel and no Kernel.
enum class Operation : std::uint8_t { crc32c, popcount, read, copy };
inline constexpr int operation_count = 4;

// Which bytes outside [p, p + n) a kernel may load (and mask away).
enum class Reach : std::uint8_t {
    exact,        // none (a copy: none outside its source, and it stores none outside its destination)
    masked_head,  // the bytes from the aligned unit below p up to p
    masked_ends,  // the rest of the aligned units holding the first and last byte, or, for a
                  // range too short for its head, of one unit at p
};

enum class Owner : std::uint8_t { ours, peer, library };

inline constexpr int max_blocks = 6;

struct KernelEntry {
    const char* id;                      // the function's name, e.g. "crc32c_hw_unrolled"
    const char* report_label = nullptr;  // the report's row label, or nullptr
    Operation op;
    cpu::ExtensionSet needs = 0;
    const char* method;  // one line
    Reach reach = Reach::exact;
    std::uint32_t reach_unit = 1;           // the aligned word or block size of a masked reach; 1 when exact
    std::uint32_t blocks[max_blocks] = {};  // lengths where the code changes path; 0 ends the list
    Owner owner = Owner::ours;
    bool servable = false;                     // the library may serve it: ours, exact, constant tables,
                                               // and a register form (CRC-32C) or a wide form (popcount)
    Kernel kernel = nullptr;                   // nullptr for a copy
    RegisterKernel register_kernel = nullptr;  // nullptr when it has none
    CountKernel wide_kernel = nullptr;         // population count: its wide form, or nullptr
    CopyKernel copy_kernel = nullptr;          // a copy's, and only a copy's
    bool copy_alone = false;                   // a copy that computes no CRC-32C (memcpy): it returns
                                               // the register it is given
    const char* family = nullptr;              // ours: the kernels the tests and the bench take together
};

// A table of entries, in a fixed order.
struct Catalogue {
    const KernelEntry* first;
    std::size_t size;
    const KernelEntry* begin() const { return first; }
    const KernelEntry* end() const { return first + size; }
};

// Our kernels (our_kernels.h), in their order: report kernels first, by section and row.
Catalogue catalogue();

// The entry of `entries` with this id, or nullptr.
const KernelEntry* find_kernel(Catalogue entries, std::string_view id);

const char* operation_name(Operation op);  // "crc32c", "popcount", "read", "copy"
const char* reach_name(Reach r);           // "exact", "masked_head", "masked_ends"
const char* owner_name(Owner o);           // "ours", "peer", "library"

}  // namespace crcpop
