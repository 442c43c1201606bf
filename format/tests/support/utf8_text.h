// UTF-8 and hex forms for test expectations. The encoder is the tests' own,
// apart from the reader's, so a fault there cannot hide in both sides of a check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

inline std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) put_utf8(out, c);
    return out;
}

// Each byte as two upper-case hex digits, each followed by `sep`.
inline std::string hex_of(std::string_view s, std::string_view sep = " ") {
    std::string out;
    char buf[3];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
        out += sep;
    }
    return out;
}

inline std::string hex_of(const std::vector<std::uint8_t>& b, std::string_view sep = " ") {
    return hex_of(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), sep);
}

}  // namespace testsupport
