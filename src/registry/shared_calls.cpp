// SPDX-License-Identifier: BSD-3-Clause
// A caller of the shared library, built as a module that links libcrcpop.so as any program
// linking -lcrcpop does: its two functions reach the entry points through the PLT the linker
// made, in the Kernel form the sweep times (crcpop-sweep-shared loads this module). In the
// 64-bit builds each widens the length and jumps on, as the static entries' wrappers do, so the
// two differ by the PLT and by what the shared object's own code pays.
#include <cstddef>
#include <cstdint>

#include "crcpop/crcpop.h"

extern "C" {
// crcpop_popcount with a 32-bit result, so that the call stays a jump (library_entries.cpp says why).
std::uint32_t crcpop_popcount_narrowed(const void* data, std::size_t n) __asm__("crcpop_popcount");

[[gnu::visibility("default")]] std::uint32_t crcpop_shared_crc32c_kernel(const std::uint8_t* p, std::uint32_t n) {
    return ::crcpop_crc32c(p, n);
}

[[gnu::visibility("default")]] std::uint32_t crcpop_shared_popcount_kernel(const std::uint8_t* p, std::uint32_t n) {
    return crcpop_popcount_narrowed(p, n);
}
}
