#include "read/error.h"

#include <cstdio>

#include "sys/unicode.h"
#include "sys/utf8.h"

namespace qr::read {
namespace {

// Type and creator as a quoted-style literal: escapes keep control and
// invisible characters from the file out of messages and logs.
std::string escaped_type_creator(const std::array<std::uint8_t, 8>& tc) {
    std::string out;
    for (char32_t c : sys::utf8::decode(tc)) {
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
        if (sys::is_printable(c)) {
            sys::utf8::append(out, c);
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
            // Truncated, Damaged and Unsupported are equal when their label texts match.
            return a.label() == b.label();
    }
}

}  // namespace qr::read
