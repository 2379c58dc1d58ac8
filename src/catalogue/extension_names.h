// SPDX-License-Identifier: BSD-3-Clause
// A set of extensions as the tools and the tests write it: the names in the order of
// cpu::Extension (cpu::for_each_extension), a separator between them.
#pragma once

#include <string>
#include <string_view>

#include "cpu/features.h"

namespace crcpop {

// `none` for the empty set.
std::string extension_names(cpu::ExtensionSet set, std::string_view separator, std::string_view none);

}  // namespace crcpop
