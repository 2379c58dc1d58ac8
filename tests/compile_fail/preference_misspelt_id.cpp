// SPDX-License-Identifier: BSD-3-Clause
// A misspelt id names no servable kernel: the build stops, where it used to serve another
// kernel in its place without a word.
// expect: no_servable_kernel_of_this_operation_has_this_id
#include "lib/preference.h"

namespace crcpop::lib {

inline constexpr Preference rows[] = {{servable(Operation::crc32c, "crc32c_fusd"), 16},
                                      {servable(Operation::crc32c, "crc32c_slicing_by_8_const"), 0}};

}  // namespace crcpop::lib
