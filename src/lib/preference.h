// SPDX-License-Identifier: BSD-3-Clause
// How a preference table reads, and what makes one sound. A row offers its kernel from `from`
// bytes up, unless a row before it serves that size and runs here; a kernel may be named twice,
// for a range of large sizes above one of small ones. The tables themselves are per instruction
// set (x86/preferences.h, arm/preferences.h).
#pragma once

#include <bit>
#include <cstddef>

#include "lib/servable.h"
#include "lib/size_class.h"

namespace crcpop::lib {

struct Preference {
    const KernelEntry* kernel;  // lib::servable(op, id): checked when compiled; or, in the copy's
                                // table alone, memcpy_then_crc32c
    std::size_t from;
};

// A copy's row that names no kernel: the library's memcpy, then its own CRC-32C of the bytes.
inline constexpr const KernelEntry* memcpy_then_crc32c = nullptr;

inline constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// The first length of the size class above n's: 2^(k+1) for n in class k (class 0 holds 0 and 1).
constexpr std::size_t next_class_start(std::size_t n) { return std::bit_floor(n | 1) << 1; }

// The threshold of `rows` strictly inside the size class that starts at `start` (a power of two),
// or 0 where none is: from it up the class's slot serves its second choice.
template <std::size_t N>
constexpr std::size_t split_in_class(const Preference (&rows)[N], std::size_t start) {
    for (const Preference& p : rows) {
        if (p.from > start && p.from < next_class_start(start)) return p.from;
    }
    return 0;
}

// What every table must be.

// Between two powers of two, at most one threshold value (any number of rows may share it): the
// dispatch gives each size class one slot, a kernel below its split and one from it up. Below
// `free_below` lengths have slots of their own and thresholds are free.
template <std::size_t N>
consteval bool one_split_per_class(const Preference (&rows)[N], std::size_t free_below) {
    for (const Preference& p : rows) {
        if (p.from < free_below || p.from < 2 || std::has_single_bit(p.from)) continue;
        const std::size_t start = std::bit_floor(p.from);
        for (const Preference& q : rows) {
            if (q.from > start && q.from < next_class_start(start) && q.from != p.from) return false;
        }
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
    static_assert(one_split_per_class(Rows, short_lengths),
                  "between two powers of two from 64 B up a table may have one threshold value");
    static_assert(names_every_servable_kernel(Op, Rows),
                  "a table names kernels of its own operation, and every servable one of them");
    static_assert(
        ends_with_a_kernel_for_every_processor(Rows),
        "a table must end with a kernel that needs no extension, from 0 bytes (a copy's: memcpy_then_crc32c)");
    static constexpr const auto& rows = Rows;
};

}  // namespace crcpop::lib
