// SPDX-License-Identifier: BSD-3-Clause
// The copy's destination must be writable: a const vector is refused.
// expect: no matching function for call to
#include <vector>

#include "crcpop/crcpop.hpp"

int main() {
    const std::vector<unsigned char> dst(4);
    std::vector<unsigned char> src(4);
    return static_cast<int>(crcpop::crc32c_copy(dst, src));
}
