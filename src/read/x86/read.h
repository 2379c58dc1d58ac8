// SPDX-License-Identifier: BSD-3-Clause
// The read ceiling: kernels that do nothing but load every byte of their range, so that every
// other kernel can be laid beside the cost of merely reading its input.
#pragma once

#include <cstdint>

namespace crcpop {

// Each loads four vectors a turn into four accumulators, then single vectors, then the last bytes.
namespace read_layout {
inline constexpr std::uint32_t sse2_vector = 16;
inline constexpr std::uint32_t avx2_vector = 32;
inline constexpr std::uint32_t avx512_vector = 64;
inline constexpr std::uint32_t accumulators = 4;

// The AVX-512 kernels (kernel/x86/stream_loop.h): up to two vectors one or two loads, the last
// masked; beyond, the last bytes past the whole vectors one masked load, and from `streams *
// turn` bytes of whole vectors on the range is cut into that many contiguous parts; a
// prefetching kernel prefetches once a part is longer than its distance and two turns.
namespace avx512 {
inline constexpr std::uint32_t turn = accumulators * avx512_vector;
inline constexpr std::uint32_t t0_distance = 256;
inline constexpr std::uint32_t nta_distance = 4096;
constexpr std::uint32_t parts_from(std::uint32_t streams) { return streams * turn; }
constexpr std::uint32_t prefetch_from(std::uint32_t streams, std::uint32_t distance) {
    return streams * (distance + 2 * turn);
}
}  // namespace avx512
}  // namespace read_layout

// The XOR of the range's 32-bit little-endian words counted from p, the last partial word
// padded with zeros: a result that needs every load, so none can be dropped and a loop cut
// short shows.
std::uint32_t read_sse2(const std::uint8_t* p, std::uint32_t n);  // 16-byte loads
std::uint32_t read_avx2(const std::uint8_t* p, std::uint32_t n);  // 32-byte loads; AVX2 and YMM state

// 64-byte loads (AVX-512F, AVX-512BW and the OS's ZMM state), the tail one masked load. No one
// loop reads fastest at every size, so the ceiling at a size is the fastest of these four: one
// stream; three contiguous streams; two, each prefetching (PREFETCHT0) the line 256 bytes on;
// two, each prefetching (PREFETCHNTA) the line 4 KiB on.
std::uint32_t read_avx512(const std::uint8_t* p, std::uint32_t n);
std::uint32_t read_avx512_3streams(const std::uint8_t* p, std::uint32_t n);
std::uint32_t read_avx512_2streams_t0_256(const std::uint8_t* p, std::uint32_t n);
std::uint32_t read_avx512_2streams_nta_4k(const std::uint8_t* p, std::uint32_t n);

}  // namespace crcpop
