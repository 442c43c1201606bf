// The program's one UTF-8 codec. Decoding follows Unicode's rule for ill-formed
// input: a maximal subpart (the longest prefix of a well-formed sequence, or one
// byte) is taken at once and stands for one replacement, so every decoder agrees
// on where characters start. Encoding never writes a surrogate or a value past
// U+10FFFF: they become U+FFFD, so the output is always valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sys::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// What becomes of each maximal ill-formed subpart.
enum class Invalid : std::uint8_t {
    Replace,  // one U+FFFD
    Skip,     // nothing
};

struct Decoded {
    char32_t c = 0;         // the character; U+FFFD for an ill-formed subpart
    std::uint8_t size = 1;  // bytes taken, 1 to 4
    bool valid = true;      // false for an ill-formed subpart
};

// The character (or ill-formed subpart) that starts at `pos`, which must lie in `text`.
inline Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1, true};
    int need;
    char32_t c;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return {REPLACEMENT, 1, false};
    }
    std::uint8_t size = 1;
    for (int k = 0; k < need; ++k, ++size) {
        // The offending byte is not part of the subpart: it starts the next character.
        if (pos + size >= text.size()) return {REPLACEMENT, size, false};
        const std::uint8_t b = byte(pos + size);
        if (b < lo || b > hi) return {REPLACEMENT, size, false};
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (b & 0x3F);
    }
    return {c, size, true};
}

// The character at `pos`, moving `pos` past it; an ill-formed subpart gives U+FFFD.
inline char32_t next(std::string_view text, std::size_t& pos) {
    const Decoded d = decode_at(text, pos);
    pos += d.size;
    return d.c;
}

// Whether the byte continues a character (10xxxxxx), so that no character starts at it.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The first character boundary at or after `pos`: past the continuation bytes there. A
// `pos` at or past the end comes back as it is.
inline std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_continuation(text[pos])) ++pos;
    return pos;
}

// The last character boundary at or before `pos`: back over continuation bytes to their
// lead, or to 0. A `pos` at or past the end comes back as it is.
inline std::size_t boundary_at_or_before(std::string_view text, std::size_t pos) {
    while (pos > 0 && pos < text.size() && is_continuation(text[pos])) --pos;
    return pos;
}

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends the UTF-8 form of a code point; a surrogate or a value past U+10FFFF
// becomes U+FFFD.
inline void append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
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

inline std::string encode(char32_t c) {
    std::string s;
    append(s, c);
    return s;
}

// Appends `text` as valid UTF-8: well-formed characters as they are, each ill-formed
// subpart as `invalid` says.
void append_valid(std::string& out, std::string_view text, Invalid invalid = Invalid::Replace);

// `text` as valid UTF-8 (see append_valid).
std::string sanitize(std::string_view text, Invalid invalid = Invalid::Replace);
inline std::string sanitize(std::span<const std::uint8_t> bytes, Invalid invalid = Invalid::Replace) {
    return sanitize(as_text(bytes), invalid);
}

// The characters of `text`, each ill-formed subpart as `invalid` says.
std::u32string decode(std::string_view text, Invalid invalid = Invalid::Replace);
inline std::u32string decode(std::span<const std::uint8_t> bytes, Invalid invalid = Invalid::Replace) {
    return decode(as_text(bytes), invalid);
}

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid(std::string_view text);

// UTF-16 forms for the layers that speak it: characters past U+FFFF become
// surrogate pairs; from UTF-16, an unpaired surrogate becomes U+FFFD.
std::u16string to_utf16(std::string_view text, Invalid invalid = Invalid::Replace);
std::string from_utf16(std::u16string_view text);

}  // namespace sys::utf8
