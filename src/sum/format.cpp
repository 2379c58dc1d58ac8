// SPDX-License-Identifier: BSD-3-Clause
#include "sum/format.h"

#include <cstdio>

namespace crcpop::sum {

namespace {

// Turns checksum results into text and reads such text back. checksum_line builds the plain form
// from hex8 and escaped, and parse_check_line undoes it, so a change to spacing or escaping on one
// side must be matched on the other. json_line has no reader here; through json_string and
// utf8_length it writes valid UTF-8 whatever bytes a name holds. The functions share no state but
// this digit table, indexed with values from 0 to 15.
constexpr char digits[] = "0123456789abcdef";

// Backslashes are doubled along with newlines being replaced; otherwise a name holding a real
// backslash followed by n would read back as a newline.
std::string escaped(std::string_view name) {
    std::string s;
    s.reserve(name.size() + 4);
    for (const char c : name) {
        if (c == '\\') {
            s += "\\\\";
        } else if (c == '\n') {
            s += "\\n";
        } else {
            s += c;
        }
    }
    return s;
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 (overlong forms, surrogates and
// code points above U+10FFFF are not well formed).
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // Bounds for the second byte, narrowed below for four lead bytes. E0 80 80 is overlong and ED
    // A0 80 is the surrogate U+D800, so both fail, while E2 82 AC passes with length 3.
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read: a sequence cut off by the end of the
    // string counts as malformed.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < low || b(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    }
    return n;
}

// A JSON string of the name, invalid bytes as U+FFFD; sets `valid` to whether there were none.
std::string json_string(std::string_view s, bool& valid) {
    std::string out = "\"";
    valid = true;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            // Steps over one byte only, so a good character right after a bad byte is kept: 61 FF
            // 62 gives a, U+FFFD, b.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex8(std::uint32_t crc) {
    std::string s(8, '0');
    // Fills from the right, four bits a step, and leaves the leading zeros in place: 0x1a gives
    // 0000001a.
    for (int i = 7; i >= 0; --i, crc >>= 4) s[static_cast<std::size_t>(i)] = digits[crc & 15];
    return s;
}

std::string checksum_line(std::uint32_t crc, std::optional<std::uint64_t> popcount, std::string_view name) {
    const bool escape = name.find_first_of("\\\n") != std::string_view::npos;
    std::string line = escape ? "\\" : "";
    line += hex8(crc);
    line += "  ";
    if (popcount) {
        line += std::to_string(*popcount);
        line += "  ";
    }
    line += escape ? escaped(name) : std::string(name);
    line += '\n';
    return line;
}

std::string report_name(std::string_view name) {
    if (name.find('\n') == std::string_view::npos) return std::string(name);
    return "\\" + escaped(name);
}

std::string json_line(const JsonFields& f) {
    bool valid = true;
    std::string line = "{\"name\":" + json_string(f.name, valid);
    // `valid` was set by the json_string call above. The replaced name can't be turned back into
    // bytes, so the hex form carries them.
    if (!valid) {
        line += ",\"name_hex\":\"";
        for (const char c : f.name) {
            line += digits[static_cast<unsigned char>(c) >> 4];
            line += digits[static_cast<unsigned char>(c) & 15];
        }
        line += '"';
    }
    line += ",\"bytes\":" + std::to_string(f.bytes);
    if (f.crc) line += ",\"crc32c\":\"" + hex8(*f.crc) + "\"";
    if (f.popcount) line += ",\"popcount\":" + std::to_string(*f.popcount);
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%.6f", f.seconds);
    line += ",\"seconds\":";
    line += seconds;
    line += "}\n";
    return line;
}

std::optional<CheckLine> parse_check_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool escape = !line.empty() && line.front() == '\\';
    if (escape) line.remove_prefix(1);
    CheckLine parsed;
    // Eight hex digits, two separator characters and at least one character of name.
    if (line.size() < 11) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i) {
        const int v = hex_value(line[i]);
        if (v < 0) return std::nullopt;
        parsed.crc = parsed.crc << 4 | static_cast<std::uint32_t>(v);
    }
    if (line[8] != ' ' || (line[9] != ' ' && line[9] != '*')) return std::nullopt;
    std::string_view rest = line.substr(10);
    // The count's form: digits, then two spaces (or a space and the binary mark) and the name.
    if (line[9] == ' ') {
        std::size_t n = 0;
        while (n < rest.size() && n < 21 && rest[n] >= '0' && rest[n] <= '9') ++n;
        // `n + 2 < rest.size()` demands a name after the count. Where the form does not fit, the
        // digits stay part of the name.
        if (n > 0 && n <= 20 && n + 2 < rest.size() && rest[n] == ' ' && (rest[n + 1] == ' ' || rest[n + 1] == '*')) {
            std::uint64_t count = 0;
            bool fits = true;
            for (std::size_t i = 0; i < n; ++i) {
                const auto d = static_cast<std::uint64_t>(rest[i] - '0');
                // Tests before multiplying, so that count * 10 + d can't pass UINT64_MAX
                // unnoticed. 20 digits may still be too large: 18446744073709551615 fits,
                // 18446744073709551616 does not and is then taken as name.
                if (count > (UINT64_MAX - d) / 10) fits = false;
                count = count * 10 + d;
            }
            if (fits) {
                parsed.popcount = count;
                rest.remove_prefix(n + 2);
            }
        }
    }
    if (rest.empty()) return std::nullopt;
    if (!escape) {
        parsed.name = rest;
        return parsed;
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '\\') {
            parsed.name += rest[i];
            continue;
        }
        // A backslash must be followed by another backslash or an n; one at the very end makes the
        // whole line malformed.
        if (++i == rest.size()) return std::nullopt;
        if (rest[i] == '\\') {
            parsed.name += '\\';
        } else if (rest[i] == 'n') {
            parsed.name += '\n';
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace crcpop::sum
