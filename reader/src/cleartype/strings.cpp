/*
 * Converts UTF-8 text into the forms that GDI font calls and log lines take. Decoding goes through
 * for_each_char, which passes each code point to a callback and turns ill-formed sequences into
 * U+FFFD, so to_utf16 and quoted never fail on bad input. has_control looks at raw bytes instead
 * of decoding.
 */
#include "cleartype/strings.h"

#include "gdi/gdi.h"
#include "sys/unicode.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace cleartype {

namespace {

// Calls f(code point) for each character; an ill-formed sequence stands for U+FFFD.
template <class F>
void for_each_char(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        UChar32 c;
        // U8_NEXT_OR_FFFD moves i past at least one byte on each call, so the loop always ends,
        // even on a truncated sequence at the end.
        U8_NEXT_OR_FFFD(s, i, n, c);
        f(static_cast<char32_t>(c));
    }
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // One unit per input byte is always enough, since no UTF-8 sequence is shorter than its UTF-16
    // form: 1–3 bytes give one unit, 4 bytes give two.
    out.reserve(text.size());
    for_each_char(text, [&](char32_t c) {
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Above U+FFFF the code point becomes a surrogate pair: U+1F600 gives D83D then DE00.
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    });
    return out;
}

std::u16string face_name(std::string_view family) {
    std::u16string name = to_utf16(family);
    // Keeps one unit free of the LF_FACESIZE array for its terminating NUL.
    if (name.size() > ::gdi::LF_FACESIZE - 1) name.resize(::gdi::LF_FACESIZE - 1);
    return name;
}

bool has_control(std::string_view text) {
    // Bytes below 0x80 and the lead byte 0xC2 never continue a sequence, so bytes alone tell.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        // C0 controls and DEL are single bytes.
        if (b < 0x20 || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + 1]);
            // The pair 0xC2 0x80..0x9F is exactly the encoding of U+0080..U+009F.
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::string quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for_each_char(text, [&](char32_t c) {
        switch (c) {
            case U'"': out += "\\\""; return;
            case U'\\': out += "\\\\"; return;
            case U'\t': out += "\\t"; return;
            case U'\n': out += "\\n"; return;
            case U'\r': out += "\\r"; return;
            case U'\0': out += "\\0"; return;
            default: break;
        }
        if (sys::is_printable(c)) {
            char buf[4];
            std::size_t k = 0;
            U8_APPEND_UNSAFE(buf, k, static_cast<UChar32>(c));
            out.append(buf, k);
            return;
        }
        std::string digits;
        for (char32_t v = c; digits.empty() || v != 0; v >>= 4) digits.insert(digits.begin(), HEX[v & 15]);
        out += "\\u{" + digits + "}";
    });
    out += '"';
    return out;
}

}  // namespace cleartype
