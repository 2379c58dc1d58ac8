// Types shared by the driver and every kernel.
#pragma once

#include <cstdint>

// A kernel reads n bytes from p and returns their CRC-32C or their set-bit count.
// Any p and any n are accepted; n = 0 reads nothing and returns 0.
using Kernel = std::uint32_t (*)(const std::uint8_t* p, std::uint32_t n);

struct BenchmarkRow {
    const char* label;  // at most 15 characters: the width of the label field
    Kernel kernel;
};
