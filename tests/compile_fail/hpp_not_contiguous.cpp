// SPDX-License-Identifier: BSD-3-Clause
// A list of bytes is not contiguous: the C++ header has no form for it.
// expect: no matching function for call to
#include <list>

#include "crcpop/crcpop.hpp"

int main() {
    std::list<unsigned char> bytes(4);
    return static_cast<int>(crcpop::popcount(bytes));
}
