// SPDX-License-Identifier: BSD-3-Clause
// The empty call: kernels that read nothing and return at once, one per way the sweep calls a
// kernel, so that timing one of them in a kernel's place shows what the call itself costs there.
// Each is reached as the kernels of its form are: the catalogue's through the Kernel pointer,
// the library's through the same wrapper as the library's entry points (library_form.h), a
// copy's through the CopyKernel pointer.
#include <cstddef>
#include <cstdint>

#include "registry/library_form.h"
#include "registry/registry.h"

// Defined in empty_target.cpp, a unit of its own, so that no compiler sees through the wrapper
// to the empty body and folds the call away.
extern "C" {
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_empty_api_target(const void* data, std::size_t n);
#if SIZE_MAX == UINT32_MAX
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_empty_api_target_kernel_form(
    const std::uint8_t* p, std::uint32_t n) __asm__(CRCPOP_SYMBOL(__USER_LABEL_PREFIX__, crcpop_empty_api_target));
#endif
}

namespace crcpop {

namespace {

// The result passes through an empty asm statement, so that the caller cannot know it is 0.
[[gnu::noinline]] std::uint32_t empty_kernel(const std::uint8_t*, std::uint32_t) {
    std::uint32_t r = 0;
    __asm__ __volatile__("" : "+r"(r));
    return r;
}

[[gnu::noinline]] std::uint32_t empty_copy(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint32_t reg) {
    __asm__ __volatile__("" : "+r"(reg));
    return reg;
}

#if SIZE_MAX > UINT32_MAX
constexpr Kernel empty_api = library_form_wrapper<crcpop_empty_api_target>;
#else
constexpr Kernel empty_api = crcpop_empty_api_target_kernel_form;
#endif

constexpr KernelEntry entries[] = {
    {.id = "empty",
     .op = Operation::crc32c,
     .method = "the empty call: reads nothing and returns 0, called as the catalogue's kernels are",
     .kernel = empty_kernel},
    {.id = "empty_library",
     .op = Operation::crc32c,
     .method = "the empty call through the wrapper the library's entry points are called through",
     .owner = Owner::library,
     .kernel = empty_api},
    {.id = "empty_copy",
     .op = Operation::copy,
     .method = "the empty call of a copy: copies nothing and returns the register it was given",
     .copy_kernel = empty_copy,
     .copy_alone = true},
};

}  // namespace

Catalogue empty_catalogue() { return {entries, sizeof entries / sizeof entries[0]}; }

bool is_empty_call(const KernelEntry& e) { return &e >= entries && &e < entries + sizeof entries / sizeof entries[0]; }

const KernelEntry& empty_call_for(const KernelEntry& e) {
    if (e.op == Operation::copy) return entries[2];
    return e.owner == Owner::library ? entries[1] : entries[0];
}

}  // namespace crcpop
