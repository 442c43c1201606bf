/*
 * Converts between UTF-8, UTF-32 and UTF-16, and cleans up UTF-8, all on top of decode_at from the
 * header. Each routine walks the text one character or maximal ill-formed subpart at a time and
 * decides, per subpart, whether to keep it, replace it with U+FFFD, or drop it. append_valid
 * copies ASCII stretches in bulk and copies well-formed sequences byte for byte, and sanitize
 * returns its result as a new string. decode, is_valid and to_utf16 decode every character, while
 * from_utf16 pairs surrogates and encodes through append.
 */
#include "sys/utf8.h"

namespace sys::utf8 {

void append_valid(std::string& out, std::string_view text, Invalid invalid) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Most text is mostly ASCII: copy such stretches whole.
        std::size_t ascii = pos;
        while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80) ++ascii;
        out.append(text, pos, ascii - pos);
        pos = ascii;
        if (pos == text.size()) break;
        // Reached only at a non-ASCII byte. A well-formed sequence keeps its original bytes and is
        // not re-encoded: "é" (C3 A9) gives size 2, and both bytes are copied.
        const Decoded d = decode_at(text, pos);
        if (d.valid) {
            out.append(text, pos, d.size);
        } else if (invalid == Invalid::Replace) {
            append(out, REPLACEMENT);
        }
        // d.size is at least 1, so the loop always moves forward, even on a lone continuation
        // byte.
        pos += d.size;
    }
}

std::string sanitize(std::string_view text, Invalid invalid) {
    std::string out;
    out.reserve(text.size());
    append_valid(out, text, invalid);
    return out;
}

std::u32string decode(std::string_view text, Invalid invalid) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        pos += d.size;
        // An ill-formed subpart already carries c = U+FFFD, so Replace appends it like any
        // character.
        if (d.valid || invalid == Invalid::Replace) out += d.c;
    }
    return out;
}

bool is_valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        if (!d.valid) return false;
        pos += d.size;
    }
    return true;
}

std::u16string to_utf16(std::string_view text, Invalid invalid) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        pos += d.size;
        if (!d.valid && invalid == Invalid::Skip) continue;
        // decode_at never yields a surrogate and gives U+FFFD for ill-formed input, so any value
        // below 0x10000 fits in one unit.
        if (d.c < 0x10000) {
            out += static_cast<char16_t>(d.c);
        } else {
            // For U+1F600, 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
            out += static_cast<char16_t>(0xD800 + ((d.c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The i + 1 check keeps a high surrogate at the very end from reading past the text.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
            append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            append(out, u);  // an unpaired surrogate becomes U+FFFD
        }
    }
    return out;
}

}  // namespace sys::utf8
