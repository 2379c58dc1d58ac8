// Standard output, every write and the final flush checked: a closed pipe ends the program
// quietly, any other failure with one line naming standard output.
#pragma once

#include <string_view>

namespace crcpop::sum::out {

// Call once, before the first write.
void start();
void put(std::string_view text);
// Flushes; false (after the line on standard error) when standard output could not take it all.
// A closed pipe is not reported.
bool finish();
// Whether standard output has been closed by its reader (nothing more need be computed).
bool closed();

}  // namespace crcpop::sum::out
