// SPDX-License-Identifier: BSD-3-Clause
// The lines crcpop-sum writes and reads: `HEX  NAME` and `HEX  COUNT  NAME` (a name holding a
// newline or a backslash escaped, the line then starting with a backslash), and one JSON object
// per file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crcpop::sum {

std::string hex8(std::uint32_t crc);

// The checksum line for a file, ending in a newline; `popcount` when the count is asked for.
std::string checksum_line(std::uint32_t crc, std::optional<std::uint64_t> popcount, std::string_view name);

// The name as the check's report shows it: escaped, with a leading backslash, when it holds a
// newline.
std::string report_name(std::string_view name);

struct JsonFields {
    std::string_view name;
    std::uint64_t bytes;
    std::optional<std::uint32_t> crc;  // none for the read pass
    std::optional<std::uint64_t> popcount;
    double seconds;
};
// One JSON object and a newline. A name that is not UTF-8 is given readably, each invalid byte
// replaced by U+FFFD, and exactly, as its bytes in hex under "name_hex".
std::string json_line(const JsonFields& fields);

struct CheckLine {
    std::uint32_t crc = 0;
    std::optional<std::uint64_t> popcount;
    std::string name;
};
// A line of a checksum list without its newline: nullopt when it is not one of the forms.
std::optional<CheckLine> parse_check_line(std::string_view line);

}  // namespace crcpop::sum
