// SPDX-License-Identifier: BSD-3-Clause
// How a preference table reads, and what makes one sound. A row offers its kernel from `from`
// bytes up, unless a row before it serves that size and runs here; a kernel may be named twice,
// for a range of large sizes above one of small ones. The tables themselves are per instruction
// set (x86/preferences.h, arm/preferences.h).
#pragma once

#include <bit>
#include <cstddef>

#include "lib/servable.h"

namespace crcpop::lib {

struct Preference {
    const KernelEntry* kernel;  // lib::servable(op, id): checked when compiled; or, in the copy's
                                // table alone, memcpy_then_crc32c
    std::size_t from;
};

// A copy's row that names no kernel: the library's memcpy, then its own CRC-32C of the bytes.
inline constexpr const KernelEntry* memcpy_then_crc32c = nullptr;

inline constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// What every table must be.

// Every threshold 0 or a power of two of at least 2: one choice then serves each size class of
// the dispatch.
template <std::size_t N>
consteval bool thresholds_are_class_edges(const Preference (&rows)[N]) {
    for (const Preference& p : rows) {
        if (p.from != 0 && (p.from < 2 || !std::has_single_bit(p.from))) return false;
    }
    return true;
}

// Every row of operation `op` (memcpy_then_crc32c of the copy), and every servable kernel of
// `op` named: one left out would never be served.
template <std::size_t N>
consteval bool names_every_servable_kernel(Operation op, const Preference (&rows)[N]) {
    for (const Preference& p : rows) {
        if (p.kernel == memcpy_then_crc32c ? op != Operation::copy : p.kernel->op != op) return false;
    }
    for (const KernelEntry& e : servable_kernels.entry) {
        bool named = false;
        for (const Preference& p : rows) named = named || p.kernel == &e;
        if (e.op == op && !named) return false;
    }
    return true;
}

// Last, a kernel that needs no extension (or memcpy_then_crc32c), from 0 bytes: every processor
// has a choice at every size.
template <std::size_t N>
consteval bool ends_with_a_kernel_for_every_processor(const Preference (&rows)[N]) {
    return (rows[N - 1].kernel == memcpy_then_crc32c || rows[N - 1].kernel->needs == 0) && rows[N - 1].from == 0;
}

// An operation's table, as the choice reads it: naming `rows` through it checks them.
template <Operation Op, const auto& Rows>
struct PreferenceTable {
    static_assert(thresholds_are_class_edges(Rows), "a threshold must be 0 or a power of two of at least 2");
    static_assert(names_every_servable_kernel(Op, Rows),
                  "a table names kernels of its own operation, and every servable one of them");
    static_assert(ends_with_a_kernel_for_every_processor(Rows),
                  "a table must end with a kernel that needs no extension, from 0 bytes (a copy's: memcpy_then_crc32c)");
    static constexpr const auto& rows = Rows;
};

}  // namespace crcpop::lib
