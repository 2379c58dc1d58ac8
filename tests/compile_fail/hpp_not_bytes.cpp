// SPDX-License-Identifier: BSD-3-Clause
// A range of wider elements is no range of bytes: the C++ header refuses it rather than take its
// size as a byte count.
// expect: no matching function for call to
#include <vector>

#include "crcpop/crcpop.hpp"

int main() {
    std::vector<int> words(4);
    return static_cast<int>(crcpop::crc32c(words));
}
