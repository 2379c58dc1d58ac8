// SPDX-License-Identifier: BSD-3-Clause
// A kernel of ours the library may not serve (its tables are built at start-up).
// expect: no_servable_kernel_of_this_operation_has_this_id
#include "lib/preference.h"

namespace crcpop::lib {

inline constexpr Preference rows[] = {{servable(Operation::crc32c, "crc32c_slicing_by_8"), 0}};

}  // namespace crcpop::lib
