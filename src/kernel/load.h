// SPDX-License-Identifier: BSD-3-Clause
// The one way a kernel loads a word: memcpy from any address, which the compiler turns into a
// single load and which keeps byte buffers free of aliasing trouble. Little-endian, as x86
// stores it.
#pragma once

#include <cstring>

namespace crcpop {

template <typename T>
[[gnu::always_inline]] inline T load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace crcpop
