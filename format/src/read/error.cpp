#include "read/error.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <span>

#include "read/utf8.h"

namespace qr::read {
namespace {

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::u32string decode_utf8_lossy(std::span<const std::uint8_t> b) {
    std::u32string out;
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t lead = b[i];
        if (lead < 0x80) {
            out += char32_t(lead);
            ++i;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            c = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            c = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out += char32_t(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool bad = false;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= b.size() || b[j] < lo || b[j] > hi) {
                bad = true;
                break;
            }
            c = (c << 6) | (b[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        out += bad ? char32_t(0xFFFD) : c;
        i = j;
    }
    return out;
}

bool printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// Type and creator as a quoted-style literal: escapes keep control and
// invisible characters from the file out of messages and logs.
std::string escaped_type_creator(const std::array<std::uint8_t, 8>& tc) {
    std::string out;
    for (char32_t c : decode_utf8_lossy(tc)) {
        switch (c) {
            case U'\0': out += "\\0"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\'': out += "\\'"; continue;
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            default: break;
        }
        if (printable(c)) {
            utf8::append(out, c);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

}  // namespace

std::string_view FormatError::label() const {
    if (auto* t = get_if<Truncated>()) return t->label;
    if (auto* d = get_if<Damaged>()) return d->label;
    if (auto* u = get_if<Unsupported>()) return u->label;
    return {};
}

std::string FormatError::fmt() const {
    switch (kind()) {
        case Kind::Truncated: return "truncated file: " + std::string(label());
        case Kind::Damaged: return "damaged file: " + std::string(label());
        case Kind::Unsupported: return "unsupported document format: " + std::string(label());
        case Kind::NotVazir:
            return "not an vAzir document (type/creator " + escaped_type_creator(get_if<NotVazir>()->type_creator) + ")";
        case Kind::PageTooLarge: {
            const auto* p = get_if<PageTooLarge>();
            return "page too large: " + std::to_string(p->text_bytes) + " bytes of text, at most " +
                   std::to_string(p->limit >> 20) + " MiB per page";
        }
    }
    return {};
}

bool operator==(const FormatError& a, const FormatError& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case FormatError::Kind::NotVazir:
            return a.get_if<FormatError::NotVazir>()->type_creator == b.get_if<FormatError::NotVazir>()->type_creator;
        case FormatError::Kind::PageTooLarge: {
            const auto* x = a.get_if<FormatError::PageTooLarge>();
            const auto* y = b.get_if<FormatError::PageTooLarge>();
            return x->text_bytes == y->text_bytes && x->limit == y->limit;
        }
        default:
            return a.label() == b.label();
    }
}

}  // namespace qr::read
