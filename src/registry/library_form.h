// SPDX-License-Identifier: BSD-3-Clause
// How the measured table reaches a function of the library's signature, (const void*, size_t):
// in the catalogue's Kernel form. In a 32-bit build size_t is the kernels' 32-bit length and the
// function itself is the Kernel, declared under its own symbol; in the 64-bit builds a wrapper
// widens the length and jumps to it. The library's entries and the empty call of the library's
// form (empty_entries.cpp) are reached the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel.h"

#define CRCPOP_SYMBOL_TEXT(x) #x
#define CRCPOP_SYMBOL(prefix, name) CRCPOP_SYMBOL_TEXT(prefix) #name
// Hidden, as such a function is defined in this program: a 32-bit position-independent build then
// jumps to it directly, without setting up the GOT register that a call through the PLT needs.
#if defined(_WIN32)
#define CRCPOP_IN_THIS_PROGRAM
#else
#define CRCPOP_IN_THIS_PROGRAM [[gnu::visibility("hidden")]]
#endif

namespace crcpop {

using LibraryFunction = std::uint32_t (*)(const void* data, std::size_t n);

#if SIZE_MAX > UINT32_MAX
template <LibraryFunction F>
std::uint32_t library_form_wrapper(const std::uint8_t* p, std::uint32_t n) {
    return F(p, n);
}
#endif

}  // namespace crcpop
