// The two forms every kernel takes, shared by the kernels, the catalogue and all that times them.
#pragma once

#include <cstdint>

namespace crcpop {

// A kernel reads n bytes from p and returns their CRC-32C or their set-bit count.
// Any p and any n are accepted; n = 0 reads nothing and returns 0.
using Kernel = std::uint32_t (*)(const std::uint8_t* p, std::uint32_t n);

// The bare CRC-32C register form of a kernel: from a register (no initial value, no final
// inversion applied) over n bytes to the next register. Continuing a CRC across calls uses it.
using RegisterKernel = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

// The wide form of a population-count kernel: the same count as a 64-bit result, the width the
// library's API returns, so that a dispatched call is a jump to the kernel with nothing to do
// after it. Exact where the kernel's is.
using CountKernel = std::uint64_t (*)(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
