// UTF-8 helpers shared by the reader's decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qr::read::utf8 {

// Appends the UTF-8 form of a code point; values past U+10FFFF and surrogates
// become U+FFFD so the output is always valid UTF-8.
inline void append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::u32string decode_lossy(std::span<const std::uint8_t> bytes);

// The same bytes as valid UTF-8 text, each maximal invalid subpart replaced by U+FFFD.
std::string sanitize(std::span<const std::uint8_t> bytes);

}  // namespace qr::read::utf8
