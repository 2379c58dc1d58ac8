// SPDX-License-Identifier: BSD-3-Clause
// libcrcpop for C++: the C API of crcpop/crcpop.h over byte spans and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crcpop/crcpop.h"

namespace crcpop {

inline std::uint32_t crc32c(std::span<const std::byte> data) noexcept {
    return crcpop_crc32c(data.data(), data.size());
}
inline std::uint32_t crc32c(std::string_view data) noexcept {
    return crcpop_crc32c(data.data(), data.size());
}

// The CRC-32C of what came before (whose CRC-32C is crc) followed by data.
inline std::uint32_t crc32c_extend(std::uint32_t crc, std::span<const std::byte> data) noexcept {
    return crcpop_crc32c_extend(crc, data.data(), data.size());
}
inline std::uint32_t crc32c_extend(std::uint32_t crc, std::string_view data) noexcept {
    return crcpop_crc32c_extend(crc, data.data(), data.size());
}

// The CRC-32C of A followed by B, from the CRC-32Cs of A and B and the length of B.
inline std::uint32_t crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t len_b) noexcept {
    return crcpop_crc32c_combine(crc_a, crc_b, len_b);
}

// The CRC-32C of what came before (whose CRC-32C is crc) followed by n zero bytes, for any 64-bit
// n in every build. A run longer than a size_t (32-bit builds) goes through the combine: both
// give the register ~crc shifted over n bytes, inverted, when B's CRC-32C is 0xFFFFFFFF.
inline std::uint32_t crc32c_zeros(std::uint32_t crc, std::uint64_t n) noexcept {
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
        if (n > SIZE_MAX) return crcpop_crc32c_combine(~crc, 0xFFFFFFFFu, n);
    }
    return crcpop_crc32c_zeros(crc, static_cast<std::size_t>(n));
}

// Copies as many bytes as both spans hold (all of src when dst is at least as long) from src to
// the start of dst, which must not overlap, and returns the CRC-32C of what came before (whose
// CRC-32C is crc) followed by the bytes copied.
inline std::uint32_t crc32c_copy(std::span<std::byte> dst, std::span<const std::byte> src,
                                 std::uint32_t crc = 0) noexcept {
    return crcpop_crc32c_copy(dst.data(), src.data(), src.size() < dst.size() ? src.size() : dst.size(), crc);
}

inline std::uint64_t popcount(std::span<const std::byte> data) noexcept {
    return crcpop_popcount(data.data(), data.size());
}
inline std::uint64_t popcount(std::string_view data) noexcept {
    return crcpop_popcount(data.data(), data.size());
}

// The id of the kernel used for a range of n bytes.
inline const char* crc32c_kernel(std::size_t n) noexcept { return crcpop_crc32c_kernel(n); }
inline const char* popcount_kernel(std::size_t n) noexcept { return crcpop_popcount_kernel(n); }
inline const char* crc32c_copy_kernel(std::size_t n) noexcept { return crcpop_crc32c_copy_kernel(n); }

}  // namespace crcpop
