// SPDX-License-Identifier: BSD-3-Clause
// The forms the kernels take, shared by the kernels, the catalogue and all that times them.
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

// A copy kernel copies n bytes from src to dst (ranges that do not overlap) and returns the bare
// CRC-32C register after them from reg, in one pass over the bytes.
using CopyKernel = std::uint32_t (*)(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg);

}  // namespace crcpop
