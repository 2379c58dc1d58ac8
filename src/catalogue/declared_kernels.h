// SPDX-License-Identifier: BSD-3-Clause
// Our kernels' entries, made of their one declaration each: the rows of portable_kernels.def and
// of the instruction set's table (CRCPOP_ARCH_KERNELS), which the build reads too
// (cmake/kernels.cmake says what each field means). Included by our_kernels.h alone, after the
// headers whose layouts the rows name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.h"
// The layouts the portable rows name.
#include "crc32c/crc32c.h"
#include "crc32c/slicing_const.h"
#include "kernel/targets.h"
#include "popcount/popcount.h"

// A row whose where is 64bit is in 64-bit builds alone, as the build compiles its code there alone.
#define CRCPOP_WHERE_all(...) __VA_ARGS__
#if __SIZEOF_POINTER__ == 8
#define CRCPOP_WHERE_64bit(...) __VA_ARGS__
#else
#define CRCPOP_WHERE_64bit(...)
#endif
#define CRCPOP_SERVED_served true
#define CRCPOP_SERVED_unserved false
#define CRCPOP_FORMS_plain(id) .kernel = id
#define CRCPOP_FORMS_update(id) .kernel = id, .register_kernel = id##_update
#define CRCPOP_FORMS_wide(id) .kernel = id, .wide_kernel = id##_wide
#define CRCPOP_FORMS_copy(id) .copy_kernel = id
#define CRCPOP_PROTOTYPES_plain(id) std::uint32_t id(const std::uint8_t* p, std::uint32_t n);
#define CRCPOP_PROTOTYPES_update(id) \
    CRCPOP_PROTOTYPES_plain(id) std::uint32_t id##_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);
#define CRCPOP_PROTOTYPES_wide(id) \
    CRCPOP_PROTOTYPES_plain(id) std::uint64_t id##_wide(const std::uint8_t* p, std::uint32_t n);
#define CRCPOP_PROTOTYPES_copy(id) \
    std::uint32_t id(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

// The targets are the build's alone.
#define CRCPOP_TARGET(...)

namespace crcpop {

// Every kernel's functions, so that a kernel needs no header of its own to be in the catalogue.
#define CRCPOP_KERNEL(name, where, op, target, forms, served, family, ...) \
    CRCPOP_WHERE_##where(CRCPOP_PROTOTYPES_##forms(name))
#include "catalogue/portable_kernels.def"
#include CRCPOP_ARCH_KERNELS
#undef CRCPOP_KERNEL

namespace declared_detail {

// A kernel's functions, by its forms.
struct Forms {
    Kernel kernel = nullptr;
    RegisterKernel register_kernel = nullptr;
    CountKernel wide_kernel = nullptr;
    CopyKernel copy_kernel = nullptr;
};

// The row's entry: the rest of its fields as written, then what the declaration gives.
consteval KernelEntry declared(KernelEntry e, Operation op, cpu::ExtensionSet needs, bool servable, const char* family,
                               const Forms& forms) {
    e.op = op;
    e.needs = needs;
    e.servable = servable;
    e.family = family;
    e.kernel = forms.kernel;
    e.register_kernel = forms.register_kernel;
    e.wide_kernel = forms.wide_kernel;
    e.copy_kernel = forms.copy_kernel;
    return e;
}

#define CRCPOP_KERNEL(name, where, op, target, forms, served, family, ...)                               \
    CRCPOP_WHERE_##where(declared(KernelEntry{.id = #name, __VA_ARGS__}, Operation::op, targets::target, \
                                  CRCPOP_SERVED_##served, #family, Forms{CRCPOP_FORMS_##forms(name)}), )
// A row's own fields leave out those the declaration fills in (the operation among them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr KernelEntry rows[] = {
#include "catalogue/portable_kernels.def"
#include CRCPOP_ARCH_KERNELS
};
#pragma GCC diagnostic pop
#undef CRCPOP_KERNEL

// The catalogue's order: by operation (CRC-32C, population count, copy, read), each with the
// report's rows first, and otherwise the rows' order.
consteval int rank(const KernelEntry& e) {
    const int op = e.op == Operation::crc32c ? 0 : e.op == Operation::popcount ? 1 : e.op == Operation::copy ? 2 : 3;
    return 2 * op + (e.report_label == nullptr);
}

consteval std::array<KernelEntry, std::size(rows)> in_catalogue_order() {
    std::array<KernelEntry, std::size(rows)> out{};
    std::size_t n = 0;
    for (int r = 0; r < 8; ++r) {
        for (const KernelEntry& e : rows) {
            if (rank(e) == r) out[n++] = e;
        }
    }
    return out;
}

}  // namespace declared_detail

inline constexpr std::array<KernelEntry, std::size(declared_detail::rows)> our_kernels =
    declared_detail::in_catalogue_order();

}  // namespace crcpop

#undef CRCPOP_TARGET
