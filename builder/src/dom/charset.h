// Character-set names and their IANA MIBenum numbers, the charset a page declares
// in a meta element, and the UTF-8 decoding of pages and plain text into 16-bit units.
#pragma once

#include "dom/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dom {
class Dom;
}

namespace dom::charset {

// The numbers the HTML parse treats specially.
inline constexpr std::uint32_t MIB_US_ASCII = 3;
inline constexpr std::uint32_t MIB_ISO_8859_1 = 4;
inline constexpr std::uint32_t MIB_UTF8 = 106;
inline constexpr std::uint32_t MIB_UTF16BE = 1013;
inline constexpr std::uint32_t MIB_UTF16LE = 1014;
inline constexpr std::uint32_t MIB_UTF16 = 1015;
inline constexpr std::uint32_t MIB_WINDOWS_1252 = 2252;

struct CharsetName {
    std::string_view name;
    std::uint32_t mib;
};

// The IANA registry's names (windows-874 numbered 8000), grouped by number.
extern const std::array<CharsetName, 606> CHARSET_NAMES;

// The MIBenum of a name, matched exactly with ASCII letters in any case; none when unknown.
std::optional<std::uint32_t> lookup(std::string_view name);

// A MIME token character: an ASCII letter or digit or one of ! # $ % & ' * + - . ^ _ ` | ~.
bool is_token_char(unsigned char c);

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The first run of token characters at or after `start` (empty at the end).
Span token(std::string_view bytes, std::size_t start);
// From the double quote at `start` to the next one not taken by a backslash, both
// included; to the end without a closing quote.
Span quoted_string(std::string_view bytes, std::size_t start);

// The parameters of a content value ("text/html; charset=UTF-8"), in order; only
// the first media type's count. Values come with their quotes taken off.
struct Parameter {
    std::string_view name;
    std::string_view value;
};
std::vector<Parameter> content_parameters(std::string_view value);

// Runs over the attributes of a meta element just created and, when it declares a
// charset by http-equiv Content-Type, records it in the Dom. Called only while
// DOM_FLAG_DETECT_CHARSET is set.
void detect_declared_charset(Dom& dom, std::uint32_t meta);

// UTF-8 into UTF-16 units in little-endian byte order. Bad UTF-8 becomes "?" (so
// do NUL, overlong zero and values past U+10FFFF), never a failure; overlong forms
// and surrogate values pass as they are. Any other charset is refused.
Result<std::vector<std::uint8_t>> decode_to_utf16(std::uint32_t mib, std::span<const std::uint8_t> bytes);

}  // namespace dom::charset
