// SPDX-License-Identifier: BSD-3-Clause
// A servable kernel of the other operation.
// expect: no_servable_kernel_of_this_operation_has_this_id
#include "lib/preference.h"

namespace crcpop::lib {

inline constexpr Preference rows[] = {{servable(Operation::crc32c, "popcount_table"), 0}};

}  // namespace crcpop::lib
