// Content-Type parameters, the charset a meta element declares, and the UTF-8
// decoder of pages and plain text.
#include "dom/charset.h"

#include "dom/dom.h"

#include <cstring>

namespace dom::charset {
namespace {

// Matches a space or the ASCII controls 9 to 13: tab, line feed, vertical tab, form feed and
// carriage return.
bool is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool equals_folded(std::string_view a, std::string_view b) { return compare_folded(a, b) == 0; }

void declare(Dom& dom, std::uint32_t mib) {
    dom.flags |= DOM_FLAG_CHARSET_DECLARED;
    dom.declared_charset = mib;
}

}  // namespace

// The c != 0 test is needed because std::strchr also matches the string's terminating NUL, which
// would make byte 0 count as a token character.
bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Non-token bytes are skipped first, so a leading blank or separator is passed over; when no token
// follows, both ends equal the size. For " charset=x" read from 0 the span is 1 to 8.
Span token(std::string_view bytes, std::size_t start) {
    std::size_t i = start;
    while (i < bytes.size() && !is_token_char(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::size_t begin = i;
    while (i < bytes.size() && is_token_char(static_cast<unsigned char>(bytes[i]))) ++i;
    return {begin, i};
}

// bytes[start] must be the opening quote. A backslash jumps two bytes, so an escaped quote does
// not end the span: for "a\"b" read from 0 the span is 0 to 6, quotes included. If a jump or the
// scan passes the end, the span stops at the size.
Span quoted_string(std::string_view bytes, std::size_t start) {
    std::size_t i = start + 1;
    while (i < bytes.size()) {
        if (bytes[i] == '\\') {
            i += 2;  // the backslash takes the next character into the span
        } else if (bytes[i] == '"') {
            return {start, i + 1};
        } else {
            ++i;
        }
    }
    return {start, bytes.size()};
}

// Each round finds the next ';' or ','. A ',' or no separator ends the list, and so does a
// parameter with no name or no '='. The value is a quoted string or a token, and the next round
// starts after it. For "text/html; charset=UTF-8" the one parameter is charset = UTF-8. The views
// point into v and live only as long as its bytes.
std::vector<Parameter> content_parameters(std::string_view v) {
    std::vector<Parameter> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t sep = v.find_first_of(",;", pos);
        if (sep == std::string_view::npos || v[sep] == ',') return out;
        const Span name = token(v, sep + 1);
        if (name.begin == name.end) return out;
        const std::size_t eq = v.find('=', name.end);
        if (eq == std::string_view::npos) return out;
        std::size_t at = eq + 1;
        while (at < v.size() && is_blank(static_cast<unsigned char>(v[at]))) ++at;
        // Blanks after '=' are skipped so that a quote there is seen; anything else takes the
        // first token run from that point.
        const Span val = at < v.size() && v[at] == '"' ? quoted_string(v, at) : token(v, at);
        std::string_view value = v.substr(val.begin, val.end - val.begin);
        // An unclosed quoted value loses only its opening quote.
        if (!value.empty() && value.front() == '"') value.remove_prefix(1);
        if (value.size() > 1 && value.back() == '"') value.remove_suffix(1);
        out.push_back({v.substr(name.begin, name.end - name.begin), value});
        pos = val.end;
    }
}

// Attributes are read in order. A charset is recorded only when the element has both an http-equiv
// naming Content-Type (case-folded, or empty) and a content with a known charset parameter.
// Whichever of the two comes second completes the pair: a charset met first waits in pending. Any
// other http-equiv value ends the search, and a charset equal to the one already declared changes
// nothing.
void detect_declared_charset(Dom& dom, std::uint32_t meta) {
    const Element* e = dom.nodes.at(meta).element();
    if (!e) return;
    bool http_equiv_seen = false;
    std::optional<std::uint32_t> pending;
    for (const DomAttribute& a : e->attributes) {
        if (a.id == attr::http_equiv) {
            if (!a.value.empty() && !equals_folded(a.value, "Content-Type")) return;
            if (pending) {
                declare(dom, *pending);
                return;
            }
            http_equiv_seen = true;
        } else if (a.id == attr::content) {
            for (const Parameter& p : content_parameters(a.value)) {
                if (!equals_folded(p.name, "charset") || p.value.empty()) continue;
                // Only the first charset parameter with a non-empty value is looked up.
                const auto mib = lookup(p.value);
                if (!mib) break;  // an unknown name: on with the next attribute
                if (dom.declared_charset == *mib) return;
                if (http_equiv_seen) {
                    declare(dom, *mib);
                    return;
                }
                pending = *mib;
                break;
            }
        }
    }
}

Result<std::vector<std::uint8_t>> decode_to_utf16(std::uint32_t mib, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::vector<std::uint8_t>{};
    if (mib == MIB_UTF16BE || mib == MIB_UTF16LE || mib == MIB_UTF16) {
        return HtmlError::refusal("utf-16 input", "a UTF-16 byte order mark (the conversion between 16-bit orders)");
    }
    if (mib != MIB_UTF8) {
        return HtmlError::refusal("input charset", "a conversion other than UTF-8 to UTF-16 in the machine order");
    }

    // The input is read in one pass: a sequence is never cut by a chunk edge, so
    // chunked reading gives the same units. Every sequence makes at most two
    // bytes of output per input byte.
    const std::size_t n = bytes.size();
    const std::uint8_t* in = bytes.data();
    // Two output bytes per input byte always suffice: one byte makes at most one 16-bit unit, and
    // a four-byte sequence makes two units.
    std::vector<std::uint8_t> out(2 * n);
    std::uint8_t* o = out.data();
    // Writes the low byte first, so the output is little-endian on any machine.
    auto put = [&o](std::uint32_t unit) {
        o[0] = static_cast<std::uint8_t>(unit);
        o[1] = static_cast<std::uint8_t>(unit >> 8);
        o += 2;
    };
    std::size_t i = 0;
    while (i < n) {
        // ASCII, eight bytes at a time while none is 0 or above 0x7F.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, in + i, 8);
            const std::uint64_t high = 0x8080808080808080ull;
            // The first test finds a byte of 0x80 or more. The second is the zero-byte test:
            // subtracting 1 from each byte sets a high bit that ~w keeps only for a byte that was
            // 0. Either one sends that byte to the checks below, and memcpy avoids an unaligned
            // load.
            if ((w & high) != 0 || ((w - 0x0101010101010101ull) & ~w & high) != 0) break;
            for (int k = 0; k < 8; ++k) {
                o[2 * k] = in[i + k];
                o[2 * k + 1] = 0;
            }
            o += 16;
            i += 8;
        }
        if (i >= n) break;
        const std::uint8_t b = in[i];
        if (b < 0x80) {
            put(b != 0 ? b : '?');
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t v;
        // The lead byte sets the length and its payload bits, and each continuation byte adds six
        // bits. For E2 82 AC, v goes 0x02, then 0x82, then 0x20AC.
        if (b >= 0xC0 && b < 0xE0) { len = 2; v = b & 0x1F; }
        else if (b >= 0xE0 && b < 0xF0) { len = 3; v = b & 0x0F; }
        else if (b >= 0xF0 && b < 0xF8) { len = 4; v = b & 0x07; }
        else if (b >= 0xF8 && b < 0xFC) { len = 5; v = b & 0x03; }
        else if (b >= 0xFC && b < 0xFE) { len = 6; v = b & 0x01; }
        else {  // a continuation byte, FE or FF
            put('?');
            ++i;
            continue;
        }
        // On a cut or bad sequence only the lead byte is consumed, so the bytes after it are read
        // again. Stray continuation bytes then each become "?" in the branch above.
        bool ok = i + len <= n;  // a sequence cut by the end: its lead byte alone is "?"
        for (std::size_t k = 1; ok && k < len; ++k) {
            const std::uint8_t c = in[i + k];
            ok = (c & 0xC0) == 0x80;
            v = v << 6 | (c & 0x3F);
        }
        if (!ok) {
            put('?');
            ++i;
            continue;
        }
        i += len;
        if (v == 0 || v > 0x10FFFF) {
            put('?');  // 5- and 6-byte values past U+10FFFF have no UTF-16 form
        } else if (v <= 0xFFFF) {
            put(v);
        } else {
            // Values above U+FFFF become a surrogate pair. For v = 0x1F600, 0x7D + 0xD7C0 gives
            // 0xD83D, and 0xDC00 | 0x200 gives 0xDE00.
            put(((v >> 10) + 0xD7C0) & 0xFFFF);
            put(0xDC00 | (v & 0x3FF));
        }
    }
    // Shrinks the vector to the bytes actually written.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace dom::charset
