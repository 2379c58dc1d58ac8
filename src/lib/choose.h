// SPDX-License-Identifier: BSD-3-Clause
// The library's choice, as a pure function of the operation, the processor's features, the
// range's size and the kernel the environment forces (or nullptr): the dispatch fills its slots
// with it, and the tests hold it to processors it never runs on.
#pragma once

#include <cstddef>

#include "catalogue/catalogue.h"
#include "cpu/features.h"

namespace crcpop::lib {

// The name the copy's fallback goes by, in CRCPOP_CRC32C_COPY_KERNEL and crcpop_crc32c_copy_kernel:
// memcpy, then the library's CRC-32C of the bytes.
inline constexpr const char* memcpy_id = "memcpy";

// For crc32c, popcount and copy: the forced kernel when it is a servable one of `op` that runs
// here (or, for copy, memcpy_id); else the first preference (x86/preferences.h,
// arm/preferences.h) from at most n bytes up that runs here. Never nullptr for crc32c and
// popcount: their tables end with a kernel that needs nothing, from 0 bytes. For copy, nullptr
// is memcpy followed by the CRC-32C, which ends its table. nullptr for read.
const KernelEntry* choose(Operation op, const cpu::Features& features, std::size_t n, const char* forced);

// The threshold of `op`'s table strictly inside the size class from `start` (a power of two) up
// to twice it, or 0: the one length inside a class where the choice may change (preference.h).
std::size_t split_in_class(Operation op, std::size_t start);

}  // namespace crcpop::lib
