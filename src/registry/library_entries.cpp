// SPDX-License-Identifier: BSD-3-Clause
// The library's entry points over its public C API, in the catalogue's Kernel form: in a 32-bit
// build the entry points themselves (size_t is the kernels' 32-bit length there), in the 64-bit
// builds a wrapper that widens the length and jumps to one; so a sweep times what a caller gets
// (the copy's wrapper inverts the register on either side). The entries are named as the C
// functions they stand for, which is how the machine-code check finds them. The dispatch never
// serves them. Beside them the copy's other peer, memcpy followed by the library's CRC-32C, which
// calls the library and so lives here, above it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crcpop/crcpop.h"
#include "registry/library_form.h"
#include "registry/registry.h"

// The entry points as these wrappers reach them, under the API's own symbols, hidden
// (library_form.h). And crcpop_popcount with a 32-bit result: every ABI built here returns a
// 64-bit integer in a register or a pair whose low half is where a 32-bit result is read (rax,
// edx:eax, x0), so the narrowed count is where this declaration reads it, with nothing left to
// do after the call (GCC does not turn a call whose 64-bit result is narrowed into a jump).
extern "C" {
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_crc32c_here(const void* data,
                                                        std::size_t n) __asm__(CRCPOP_SYMBOL(__USER_LABEL_PREFIX__,
                                                                                             crcpop_crc32c));
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_popcount_narrowed(const void* data, std::size_t n) __asm__(
    CRCPOP_SYMBOL(__USER_LABEL_PREFIX__, crcpop_popcount));
}

#if SIZE_MAX == UINT32_MAX
static_assert(sizeof(std::size_t) == sizeof(std::uint32_t));
extern "C" {
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_crc32c_kernel_form(const std::uint8_t* p, std::uint32_t n) __asm__(
    CRCPOP_SYMBOL(__USER_LABEL_PREFIX__, crcpop_crc32c));
CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_popcount_kernel_form(const std::uint8_t* p, std::uint32_t n) __asm__(
    CRCPOP_SYMBOL(__USER_LABEL_PREFIX__, crcpop_popcount));
}
#endif

namespace crcpop {

// What a caller writes without a copy with CRC: memcpy, then the library's CRC-32C of the copy.
// Named as its entry, which is how the machine-code check finds it.
std::uint32_t peer_memcpy_crcpop_crc32c(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n,
                                        std::uint32_t reg) {
    void* (*volatile copy)(void*, const void*, std::size_t) = std::memcpy;
    if (n != 0) copy(dst, src, n);
    return ~::crcpop_crc32c_extend(~reg, dst, n);
}

namespace {

#if SIZE_MAX > UINT32_MAX
constexpr Kernel library_crc32c = library_form_wrapper<crcpop_crc32c_here>;
constexpr Kernel library_popcount = library_form_wrapper<crcpop_popcount_narrowed>;  // exact below 2^29 bytes
#else
constexpr Kernel library_crc32c = crcpop_crc32c_kernel_form;
constexpr Kernel library_popcount = crcpop_popcount_kernel_form;  // exact below 2^29 bytes
#endif

// The register form over the API's CRC values.
std::uint32_t library_crc32c_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    return ~::crcpop_crc32c_copy(dst, src, n, ~reg);
}

constexpr KernelEntry entries[] = {
    {.id = "crcpop_crc32c",
     .op = Operation::crc32c,
     .method = "libcrcpop's crcpop_crc32c: the kernel its dispatch chose for this processor and size",
     .owner = Owner::library,
     .kernel = library_crc32c},
    {.id = "crcpop_popcount",
     .op = Operation::popcount,
     .method = "libcrcpop's crcpop_popcount: the kernel its dispatch chose for this processor and size",
     .owner = Owner::library,
     .kernel = library_popcount},
    {.id = "crcpop_crc32c_copy",
     .op = Operation::copy,
     .method = "libcrcpop's crcpop_crc32c_copy: the copy kernel its dispatch chose for this processor and size",
     .owner = Owner::library,
     .copy_kernel = library_crc32c_copy},
    {.id = "peer_memcpy_crcpop_crc32c",
     .op = Operation::copy,
     .method = "the C library's memcpy, then libcrcpop's crcpop_crc32c_extend of the destination",
     .owner = Owner::peer,
     .copy_kernel = peer_memcpy_crcpop_crc32c},
};

}  // namespace

Catalogue library_catalogue() { return {entries, sizeof entries / sizeof entries[0]}; }

}  // namespace crcpop
