// SPDX-License-Identifier: BSD-3-Clause
// Two threshold values between 256 and 512 bytes: the dispatch splits a size class only once.
// expect: between two powers of two from 64 B up a table may have one threshold value
#include "lib/x86/preferences.h"

namespace crcpop::lib {

inline constexpr Preference rows[] = {{servable(Operation::popcount, "popcount_hw"), 384},
                                      {servable(Operation::popcount, "popcount_table"), 320},
                                      {servable(Operation::popcount, "popcount_table"), 0}};

const KernelEntry* first() { return PreferenceTable<Operation::popcount, rows>::rows[0].kernel; }

}  // namespace crcpop::lib
