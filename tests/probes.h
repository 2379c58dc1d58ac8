// SPDX-License-Identifier: BSD-3-Clause
// Kernels' internal steps, each compiled into the test program for its kernel's target
// (tests/CMakeLists.txt) from the kernel's own headers, so that the tests can hold a constant or
// a join to what it must do. Call one only where its kernel's catalogue entry runs.
#pragma once

#include <cstdint>

namespace probe {

// The three-way kernel's join: the register r moved over `later` stretches (1 or 2: the first
// two chains' registers; 3: the register the block started from) of a block of stretch `stretch`
// (one of crc32c_hw_3way_stretches), by the kernel's constant and its multiply-and-fold.
std::uint32_t crc32c_hw_3way_shift(std::uint32_t r, std::uint32_t stretch, unsigned later);

// The folding kernels' steps on one 16-byte chunk: folded forward by `bytes` with the constant
// the kernels use for that distance, and reduced to the register it leaves.
void crc32c_clmul_fold(const std::uint8_t* chunk, std::uint32_t bytes, std::uint8_t* folded);
std::uint32_t crc32c_clmul_reduce(const std::uint8_t* chunk);

// The two 16-byte chunks at `chunks`, each folded forward by `bytes` in its lane.
void crc32c_vpclmul_fold(const std::uint8_t* chunks, std::uint32_t bytes, std::uint8_t* folded);

// The fused kernel's join step: a chain's register r carried over the chain stretches after it
// (1 or 2) with the constant the kernel uses, reduced by a CRC32 step.
std::uint32_t crc32c_fused_shift(std::uint32_t r, std::uint32_t chains_after);

// The 512-bit kernels' steps. The 64 bytes at `vector` folded with the key that moves its lane j
// `bytes + 16 (3 - j)` forward (to_end: lanes_to_end) or every lane `bytes` forward (uniform).
void crc32c_avx512_fold(const std::uint8_t* vector, std::uint32_t bytes, bool to_end, std::uint8_t* folded);
// The register c times x^e, by the kernels' multiply and CRC32 step with their constant for e.
std::uint32_t crc32c_avx512_times(std::uint32_t c, std::int64_t e);
// The same multiply and CRC32 step by a given constant k (one of a kernel's tables).
std::uint32_t crc32c_avx512_times_by(std::uint32_t c, std::uint32_t k);
// The register added to a head window of `window` bytes (64, 128 or 256) whose last `head`
// bytes are the range's, for a range that starts from register c.
std::uint32_t crc32c_avx512_inject(std::uint32_t c, std::uint32_t window, std::uint32_t head);

}  // namespace probe
