// SPDX-License-Identifier: BSD-3-Clause
// Whole-string glob matching with `*` (any run of characters) and `?` (one character).
// MinGW has no fnmatch, and kernel ids need nothing more.
#pragma once

#include <string_view>

namespace crcpop::sweep {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace crcpop::sweep
