// SPDX-License-Identifier: BSD-3-Clause
// The empty call's body in the library's signature, alone in its unit (empty_entries.cpp).
#include <cstddef>
#include <cstdint>

#include "registry/library_form.h"

extern "C" CRCPOP_IN_THIS_PROGRAM std::uint32_t crcpop_empty_api_target(const void*, std::size_t) {
    std::uint32_t r = 0;
    __asm__ __volatile__("" : "+r"(r));
    return r;
}
