// The library's choice, as a pure function of the operation, the processor's features, the
// range's size and the kernel the environment forces (or nullptr): the dispatch fills its slots
// with it, and the tests hold it to processors it never runs on.
#pragma once

#include <cstddef>

#include "catalogue/catalogue.h"
#include "cpu/features.h"

namespace crcpop::lib {

// For crc32c and popcount: the forced kernel when it is a servable one of `op` that runs here;
// else the first preference (x86/preferences.h, arm/preferences.h) from at most n bytes up that
// runs here. Never
// nullptr: every table ends with a kernel that needs nothing, from 0 bytes. nullptr for read.
const KernelEntry* choose(Operation op, const cpu::Features& features, std::size_t n, const char* forced);

}  // namespace crcpop::lib
