/*
 * Turns stored link destinations into targets, descriptions and file lookups. classify_target
 * sorts a destination into an in-document offset, an escaped outside address, another document's
 * page, or unresolved. link_status_text builds on that result, on the document's page numbering
 * and on special targets. Exported page paths pass through normalise_exported_name before the name
 * lookup in resolve_exported_path, which falls back to the bare page and then to home_page_offset.
 * find_sibling_document reports file-system errors through error codes and treats them as not
 * found.
 */
#include "layout/links.h"

#include "read/bytes.h"
#include "read/names.h"
#include "read/sections.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

#include <system_error>

namespace layout {

namespace doc = qr::read::doc;
namespace names = qr::read::names;
namespace page = qr::read::page;

namespace {

// A null shared text reads as empty, so a missing name part is handled like an empty one.
std::string_view text_of(const names::SharedText& t) { return t ? std::string_view(*t) : std::string_view(); }

// Only `s` is folded to lower case, so `prefix` must be given in lower case; "MailTo:x" matches
// "mailto:".
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bytes an address hands to the shell as they are.
bool address_byte_kept(unsigned char c) {
    // Kept: '!', '#' through ';' (which covers '%', digits, '/' and ':'), '=', '?' through '['
    // (upper-case letters and '@'), ']', '_', lower-case letters and '~'. A space, '"', '<', '>',
    // '\', '^', '`', '{', '|', '}', control bytes and every byte from 0x80 are escaped. Because
    // '%' is kept, escapes already in the address pass through unchanged.
    return c == '=' || (c >= '?' && c <= '[') || c == ']' || c == '_' || (c >= 'a' && c <= 'z') || c == '!' ||
           (c >= '#' && c <= ';') || c == '~';
}

std::string escaped_address(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (address_byte_kept(c)) {
            out += ch;
        } else {
            // Hex digits are upper case: a space gives "%20" and byte 0xE9 gives "%E9".
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Stored bytes become valid UTF-8 text.
std::string decoded(std::string_view bytes) { return sys::utf8::sanitize(bytes); }

}  // namespace

std::uint32_t home_page_offset(const doc::Document& d) {
    const auto& starts = page::page_starts(d);
    // Without page starts there is nothing to index, so the result is offset 0.
    if (!starts || starts->empty()) return 0;
    std::size_t home = 0;
    if (!d.is_palmdoc()) {
        const auto record0 = d.record(0);
        // A record 0 too short for the 16-bit field at byte 56 yields no value, which leaves the
        // first page.
        const auto field = record0 ? qr::read::u16_at(*record0, 56) : std::nullopt;
        // The field counts pages from 1, and 0 is tested first so the unsigned subtraction cannot
        // wrap. With five pages, a field of 3 picks index 2, while 6 fails the bound and keeps
        // index 0.
        if (field && *field != 0 && *field - 1u < starts->size()) home = *field - 1u;
    }
    return (*starts)[home];
}

LinkTarget classify_target(const names::LinkRef& target, bool special) {
    if (special) return {LinkTarget::Unresolved{}};
    if (const auto* o = target.offset()) {
        // The all-ones offset marks a destination that has no place in the text.
        if (o->offset == 0xFFFFFFFFu) return {LinkTarget::Unresolved{}};
        return {LinkTarget::InDocument{o->offset}};
    }
    const auto* named = target.named();
    if (!named) return {LinkTarget::Unresolved{}};
    const std::string_view first = text_of(named->name.document);
    const std::string_view second = text_of(named->name.page);
    const std::string_view third = text_of(named->name.anchor);
    if (first.empty()) return {LinkTarget::Unresolved{}};
    // An address is recognised by "://" anywhere in the document part, or by a "mailto:" or "tel:"
    // start in any case. Every other name is taken as another document.
    if (first.find("://") != std::string_view::npos || starts_with_ascii_nocase(first, "mailto:") ||
        starts_with_ascii_nocase(first, "tel:")) {
        std::string raw(first);
        raw += second;
        if (!third.empty()) {
            raw += '#';
            raw += third;
        }
        return {LinkTarget::ExternalAddress{escaped_address(raw)}};
    }
    // Only the document name is decoded; the page and anchor stay as the raw stored bytes.
    return {LinkTarget::OtherDocument{decoded(first), std::string(second), std::string(third)}};
}

std::string link_status_text(const doc::Document& d, const page::PageLink& link, const page::SpecialTarget* special) {
    if (special) {
        const auto& what = special->what;
        if (const auto* m = std::get_if<page::SpecialTarget::Menu>(&what)) {
            return fmt::format("Menu {} (non pris en charge)", m->number);
        }
        if (const auto* i = std::get_if<page::SpecialTarget::ClickableImage>(&what)) {
            return fmt::format("Image cliquable {} (non prise en charge)", i->number);
        }
        // Menus and clickable images are handled above, so any other special target is read here
        // as an embedded object.
        const auto& e = std::get<page::SpecialTarget::EmbeddedObject>(what);
        return fmt::format("Objet incorporé (vCard…, zone {}, octet {}) : non ouvert", e.zone, e.byte);
    }
    const LinkTarget target = classify_target(link.target, false);
    if (const auto* in = std::get_if<LinkTarget::InDocument>(&target.what)) {
        // The page index is widened before 1 is added, so the displayed number, counted from 1,
        // cannot wrap.
        return fmt::format("Page {}", std::uint64_t(d.page_of_offset(in->offset)) + 1);
    }
    if (const auto* a = std::get_if<LinkTarget::ExternalAddress>(&target.what)) return a->address;
    if (const auto* o = std::get_if<LinkTarget::OtherDocument>(&target.what)) {
        std::string text = fmt::format("{} ▸ {}", o->document, decoded(o->page));
        if (!o->anchor.empty()) {
            text += '#';
            text += decoded(o->anchor);
        }
        return text;
    }
    // Reached only for unresolved targets. A raw unresolved reference shows its value as eight hex
    // digits; any other case gets plain text.
    if (const auto* u = link.target.unresolved()) return fmt::format("Lien non résolu (0x{:08x})", u->value);
    return "Lien non résolu";
}

std::string normalise_exported_name(std::string_view name) {
    // A scheme ("http:") keeps the first 7 bytes unescaped, whatever its length.
    std::size_t scheme = 0;
    while (scheme < name.size()) {
        const auto c = static_cast<unsigned char>(name[scheme]);
        if (!is_alnum(c) && c != '+' && c != '-' && c != '.') break;
        ++scheme;
    }
    const bool protect = scheme > 0 && scheme < name.size() && name[scheme] == ':';

    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c == '\\') {
            out += '/';
        } else if ((protect && out.size() < 7) || c == '/' || c == '%' || is_alnum(c) || c == '-' || c == '_' ||
                   c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')') {
            out += ch;
        } else {
            // Hex digits are lower case here, unlike escaped_address: '#' gives "%23".
            out += fmt::format("%{:02x}", c);
        }
    }
    return out;
}

ExportedPosition resolve_exported_path(const doc::Document& d, std::string_view path, std::string_view anchor) {
    const std::string name = normalise_exported_name(path);
    // A lookup that fails counts as not found.
    const auto find = [&](std::string_view a) -> std::optional<std::uint32_t> {
        auto at = names::find_name(d, name, a);
        return at ? *at : std::nullopt;
    };
    // The exact page and anchor are tried first; an empty anchor asks for the page itself.
    if (const auto at = find(anchor)) return {*at, std::nullopt};
    if (!anchor.empty()) {
        // When the anchor is absent, the page's own position is used and the warning names both
        // the anchor and the page.
        if (const auto at = find("")) {
            return {*at, fmt::format("ancre « {} » absente de {}", decoded(anchor), decoded(path))};
        }
    }
    // A page that is not found, or an empty anchor that is not found, falls back to the home page;
    // an empty path adds no warning.
    ExportedPosition home{home_page_offset(d), std::nullopt};
    if (!path.empty()) home.warning = fmt::format("page « {} » absente : page d’accueil", decoded(path));
    return home;
}

std::optional<std::filesystem::path> find_sibling_document(const std::filesystem::path& directory,
                                                           std::string_view name) {
    // The NUL in the set of rejected characters needs the explicit length 4, because a view built
    // from the literal alone would stop before it.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/:\\\0", 4)) != name.npos) {
        return std::nullopt;
    }
    std::string file(name);
    file += ".pdb";
    // Links count as what they stand for: a link to a file is taken, a link to a folder is not.
    const auto regular = [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    };
    // The name exactly as written is tried first, and the folder is scanned only when that fails.
    if (const auto exact = directory / file; regular(exact)) return exact;

    const std::string wanted = sys::lower_case(file);
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    // An error opening or advancing the iterator ends the scan, and the name counts as not found.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        // Both sides are lower-cased, and the first match in the iterator's order wins.
        if (sys::lower_case(p.filename().native()) == wanted && regular(p)) return p;
    }
    return std::nullopt;
}

}  // namespace layout
