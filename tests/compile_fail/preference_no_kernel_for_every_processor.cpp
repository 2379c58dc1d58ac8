// SPDX-License-Identifier: BSD-3-Clause
// A table whose last kernel needs an extension: a processor without it would have no kernel.
// expect: a table must end with a kernel that needs no extension, from 0 bytes
#include "lib/x86/preferences.h"

namespace crcpop::lib {

inline constexpr Preference rows[] = {{servable(Operation::popcount, "popcount_table"), 64},
                                      {servable(Operation::popcount, "popcount_hw"), 0}};

const KernelEntry* first() { return PreferenceTable<Operation::popcount, rows>::rows[0].kernel; }

}  // namespace crcpop::lib
