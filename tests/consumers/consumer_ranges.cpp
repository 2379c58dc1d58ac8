// SPDX-License-Identifier: BSD-3-Clause
// The C++ header's range forms, built as C++17 and as C++20: every kind of contiguous byte range
// and (pointer, length) give the check value of "123456789" (0xE3069283) and its 33 set bits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <crcpop/crcpop.hpp>

namespace {

constexpr std::uint32_t check = 0xE3069283u;
// Failures are counted rather than ending the run, so one run reports each failing check; any
// nonzero count makes the exit status 1.
int failures = 0;

// Taking the range by const reference keeps an array argument an array: `text` arrives as
// char[10], not as a pointer, so the header's array form is the one under test.
template <class R>
void expect(const char* what, const R& range) {
    const std::uint32_t crc = crcpop::crc32c(range);
    // The digits' common 0x30 gives 2 bits in each of nine bytes, 18 in all, and their low halves
    // 1 to 9 add 15: 33.
    const std::uint64_t bits = crcpop::popcount(range);
    // Starting from the CRC of "1234" shows that the running value is carried in: the result must
    // equal one pass over all 13 bytes.
    const std::uint32_t extended = crcpop::crc32c_extend(crcpop::crc32c(std::string_view("1234")), range);
    if (crc != check || bits != 33 || extended != crcpop::crc32c(std::string_view("1234123456789"))) {
        std::printf("FAILED: %s: crc32c %08x, popcount %llu\n", what, static_cast<unsigned>(crc),
                    static_cast<unsigned long long>(bits));
        ++failures;
    }
}

}  // namespace

int main() {
    const char text[] = "123456789";  // a C string: read to its NUL
    // n is 9, without the NUL that makes `text` ten bytes long; counting it would change the CRC.
    const std::size_t n = std::strlen(text);
    const auto* bytes = reinterpret_cast<const std::byte*>(text);
    const auto* uchars = reinterpret_cast<const unsigned char*>(text);
    expect("char array", text);
    expect("const char*", static_cast<const char*>(text));
    expect("std::string", std::string(text));
    expect("std::string_view", std::string_view(text));
    expect("std::vector<std::byte>", std::vector<std::byte>(bytes, bytes + n));
    expect("std::vector<unsigned char>", std::vector<unsigned char>(uchars, uchars + n));
    expect("std::vector<std::uint8_t>", std::vector<std::uint8_t>(uchars, uchars + n));
    expect("std::vector<char>", std::vector<char>(text, text + n));
    std::array<unsigned char, 9> array{};
    std::memcpy(array.data(), text, n);
    expect("std::array<unsigned char, 9>", array);
    std::uint8_t raw[9];
    std::memcpy(raw, text, n);
    expect("std::uint8_t[9]", raw);
#if defined(__cpp_lib_span)
    expect("std::span<const std::byte>", std::span<const std::byte>(bytes, n));
    // The element type is deduced from the pointer, giving a span of const unsigned char.
    expect("std::span<const unsigned char>", std::span(uchars, n));
    expect("std::span<std::uint8_t>", std::span<std::uint8_t>(raw));
#endif
    if (crcpop::crc32c(text, n) != check || crcpop::crc32c(bytes, n) != check || crcpop::popcount(uchars, n) != 33 ||
        crcpop::crc32c_extend(crcpop::crc32c(text, 4), text + 4, n - 4) != check) {
        std::printf("FAILED: (pointer, length)\n");
        ++failures;
    }
    // The copy, into a char buffer and a vector, from a vector and (pointer, length).
    char buffer[9];
    // Longer than the source on purpose: into[9] must still be 0 after nine bytes are copied, so
    // the source's length sets how much is written.
    std::vector<std::uint8_t> into(20, 0);
    if (crcpop::crc32c_copy(buffer, std::vector<char>(text, text + n)) != check || std::memcmp(buffer, text, n) != 0 ||
        crcpop::crc32c_copy(into, array) != check || std::memcmp(into.data(), text, n) != 0 || into[9] != 0 ||
        crcpop::crc32c_copy(raw, text, n, 0) != check) {
        std::printf("FAILED: crc32c_copy\n");
        ++failures;
    }
    if (std::strcmp(crcpop::version(), CRCPOP_VERSION) != 0) {
        std::printf("FAILED: crcpop::version() is %s, the header's CRCPOP_VERSION %s\n", crcpop::version(),
                    CRCPOP_VERSION);
        ++failures;
    }
    // 201703 / 100 % 100 gives 17, and 202002 gives 20.
    std::printf("C++%ld: %s\n", static_cast<long>(__cplusplus / 100 % 100), failures ? "failed" : "every form agrees");
    return failures ? 1 : 0;
}
