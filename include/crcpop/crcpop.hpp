// SPDX-License-Identifier: BSD-3-Clause
// libcrcpop for C++ (C++17 and later): the C API of crcpop/crcpop.h over any contiguous range of
// bytes (elements std::byte, char, unsigned char or std::uint8_t; std::vector, std::array,
// std::string, std::string_view, std::span, a built-in array) and over a pointer with a length.
// A char array or pointer alone is a C string, read to its NUL as std::string_view reads it; a
// char buffer of its own length goes as (pointer, length) or std::span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_span)
#include <span>
#endif

#include "crcpop/crcpop.h"

namespace crcpop {

namespace detail {

template <class T>
inline constexpr bool is_byte =
    std::is_same_v<T, std::byte> || std::is_same_v<T, char> || std::is_same_v<T, unsigned char>
#if defined(__cpp_char8_t)
    || std::is_same_v<T, char8_t>
#endif
    ;

// The element pointer std::data gives for an R, where R is contiguous and has a std::size.
template <class R, class = void>
struct range_pointer {};
template <class R>
struct range_pointer<R, std::void_t<decltype(std::size(std::declval<R&>()))>> {
    using type = decltype(std::data(std::declval<R&>()));
};
template <class R>
using range_pointer_t = typename range_pointer<R>::type;

template <class R, class = void>
inline constexpr bool is_contiguous_bytes = false;
template <class R>
inline constexpr bool is_contiguous_bytes<R, std::void_t<range_pointer_t<R>>> =
    std::is_pointer_v<range_pointer_t<R>>&& is_byte<std::remove_cv_t<std::remove_pointer_t<range_pointer_t<R>>>>;

// A char array read is a C string: it goes to the std::string_view form, as it always has.
template <class R>
inline constexpr bool is_byte_range =
    is_contiguous_bytes<R> &&
    !(std::is_array_v<std::remove_reference_t<R>> &&
      std::is_same_v<std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<R>>>, char>);

// A range written to is a buffer, a char array too.
template <class R, class = void>
inline constexpr bool is_writable_byte_range = false;
template <class R>
inline constexpr bool is_writable_byte_range<R, std::enable_if_t<is_contiguous_bytes<R>>> =
    !std::is_const_v<std::remove_pointer_t<range_pointer_t<R>>>;

template <class R>
using if_bytes = std::enable_if_t<is_byte_range<R>, int>;
template <class R>
using if_writable_bytes = std::enable_if_t<is_writable_byte_range<R>, int>;

}  // namespace detail

// The version of the library this program runs with (CRCPOP_VERSION is the one it was built with).
inline const char* version() noexcept { return crcpop_version(); }

// The CRC-32C of the bytes.
inline std::uint32_t crc32c(const void* data, std::size_t n) noexcept { return crcpop_crc32c(data, n); }
inline std::uint32_t crc32c(std::string_view data) noexcept { return crcpop_crc32c(data.data(), data.size()); }
template <class R, detail::if_bytes<const R&> = 0>
inline std::uint32_t crc32c(const R& data) noexcept {
    return crcpop_crc32c(std::data(data), std::size(data));
}
#if defined(__cpp_lib_span)
// The span forms take what converts to a span of bytes, {pointer, length} among them.
inline std::uint32_t crc32c(std::span<const std::byte> data) noexcept {
    return crcpop_crc32c(data.data(), data.size());
}
#endif

// The CRC-32C of what came before (whose CRC-32C is crc) followed by the bytes.
inline std::uint32_t crc32c_extend(std::uint32_t crc, const void* data, std::size_t n) noexcept {
    return crcpop_crc32c_extend(crc, data, n);
}
inline std::uint32_t crc32c_extend(std::uint32_t crc, std::string_view data) noexcept {
    return crcpop_crc32c_extend(crc, data.data(), data.size());
}
template <class R, detail::if_bytes<const R&> = 0>
inline std::uint32_t crc32c_extend(std::uint32_t crc, const R& data) noexcept {
    return crcpop_crc32c_extend(crc, std::data(data), std::size(data));
}
#if defined(__cpp_lib_span)
inline std::uint32_t crc32c_extend(std::uint32_t crc, std::span<const std::byte> data) noexcept {
    return crcpop_crc32c_extend(crc, data.data(), data.size());
}
#endif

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

// Copies n bytes from src to dst, which must not overlap, and returns the CRC-32C of what came
// before (whose CRC-32C is crc) followed by the bytes copied.
inline std::uint32_t crc32c_copy(void* dst, const void* src, std::size_t n, std::uint32_t crc = 0) noexcept {
    return crcpop_crc32c_copy(dst, src, n, crc);
}
// The range form copies as many bytes as both ranges hold (all of src when dst is at least as
// long) to the start of dst.
template <class D, class S, detail::if_writable_bytes<D&> = 0, detail::if_bytes<const S&> = 0>
inline std::uint32_t crc32c_copy(D&& dst, const S& src, std::uint32_t crc = 0) noexcept {
    const std::size_t n = std::size(src) < std::size(dst) ? std::size(src) : std::size(dst);
    return crcpop_crc32c_copy(std::data(dst), std::data(src), n, crc);
}

// The number of set bits in the bytes.
inline std::uint64_t popcount(const void* data, std::size_t n) noexcept { return crcpop_popcount(data, n); }
inline std::uint64_t popcount(std::string_view data) noexcept { return crcpop_popcount(data.data(), data.size()); }
template <class R, detail::if_bytes<const R&> = 0>
inline std::uint64_t popcount(const R& data) noexcept {
    return crcpop_popcount(std::data(data), std::size(data));
}
#if defined(__cpp_lib_span)
inline std::uint64_t popcount(std::span<const std::byte> data) noexcept {
    return crcpop_popcount(data.data(), data.size());
}
#endif

// The id of the kernel used for a range of n bytes.
inline const char* crc32c_kernel(std::size_t n) noexcept { return crcpop_crc32c_kernel(n); }
inline const char* popcount_kernel(std::size_t n) noexcept { return crcpop_popcount_kernel(n); }
inline const char* crc32c_copy_kernel(std::size_t n) noexcept { return crcpop_crc32c_copy_kernel(n); }

}  // namespace crcpop
