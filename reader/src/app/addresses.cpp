/*
 * Prepares a link's address before the shell opens it. `prepare_address` first reworks mailto
 * addresses and only then checks the result, so the check sees exactly the text that will be
 * opened. The check bounds the length in scalars, refuses spaces, controls and some characters,
 * and keeps only four schemes. `shell_open_worker` opens the address. On failure it logs the
 * address with any URL password masked, sends a notice and asks for a repaint. Error texts are in
 * French.
 */
#include "app/addresses.h"

#include "shellapi/shellapi.h"
#include "sys/log.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace app {
namespace {

// Only ASCII letters are folded; the bytes of UTF-8 sequences compare as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' followed by two hex digits becomes one byte, and anything else is kept. So "b%63c" becomes
// "bcc", while "%4" at the end stays as written.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The name is the text before the first '=', or the whole piece if there is none. It is decoded
// and compared without case, so "BCC" and "b%63c" are both kept, and an empty piece from "&&" is
// dropped.
bool mail_parameter_kept(std::string_view piece) {
    const std::string name = percent_decoded(piece.substr(0, piece.find('=')));
    static constexpr std::array<std::string_view, 5> KEPT{"to", "cc", "bcc", "subject", "body"};
    for (std::string_view k : KEPT) {
        if (equal_ignoring_ascii_case(name, k)) return true;
    }
    return false;
}

// C0 controls, DEL and C1 controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_refused_character(char32_t c) {
    switch (c) {
        case U'"': case U'<': case U'>': case U'\\': case U'^': case U'`': case U'{': case U'}': case U'|':
            return true;
        default:
            return false;
    }
}

}  // namespace

// The scheme is whatever comes before the first colon, with no check of its characters.
std::optional<LinkKind> link_kind_of(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = address.substr(0, colon);
    if (equal_ignoring_ascii_case(scheme, "http") || equal_ignoring_ascii_case(scheme, "https")) return LinkKind::Web;
    if (equal_ignoring_ascii_case(scheme, "mailto")) return LinkKind::Mail;
    if (equal_ignoring_ascii_case(scheme, "tel")) return LinkKind::Telephone;
    return std::nullopt;
}

// An empty scheme text means no colon was found or the address starts with one.
std::string UrlError::fmt() const {
    switch (kind) {
        case Kind::Scheme:
            return text.empty() ? std::string("adresse sans protocole") : fmt::format("protocole « {} » non ouvert", text);
        case Kind::SpaceOrControl: return "adresse avec un espace ou un caractère de contrôle";
        case Kind::Character: return fmt::format("adresse avec le caractère « {} »", sys::utf8::encode(character));
        case Kind::TooLong: return fmt::format("adresse de plus de {} caractères", MAX_ADDRESS_SCALARS);
        case Kind::Shell: return fmt::format("le système n’a pas pu l’ouvrir : {}", text);
    }
    return {};
}

// "mailto:a@b?subject=Hi&attach=x&BODY=y#z" gives "mailto:a@b?subject=Hi&BODY=y". If no parameter
// is kept, the '?' goes too. Addresses of other schemes come back unchanged, fragment included.
std::string rework_mail_address(std::string_view address) {
    if (address.size() < 7 || !equal_ignoring_ascii_case(address.substr(0, 7), "mailto:")) return std::string(address);
    address = address.substr(0, address.find('#'));
    const std::size_t question = address.find('?');
    if (question == std::string_view::npos) return std::string(address);
    std::string kept;
    std::string_view rest = address.substr(question + 1);
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (mail_parameter_kept(piece)) {
            if (!kept.empty()) kept.push_back('&');
            kept.append(piece);
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    std::string out(address.substr(0, question));
    if (!kept.empty()) out += "?" + kept;  // a kept piece is never empty: its name is one of five
    return out;
}

// The limit counts decoded scalars, not bytes. The order of the passes decides which error is
// reported: "a b\"" is refused for its space, not its quote.
vazir::Result<void, UrlError> check_address(std::string_view prepared) {
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < prepared.size();) chars.push_back(sys::utf8::next(prepared, pos));
    if (chars.size() > MAX_ADDRESS_SCALARS) return UrlError{UrlError::Kind::TooLong, {}, 0};
    for (char32_t c : chars) {
        if (is_control(c) || sys::is_white_space(c)) return UrlError{UrlError::Kind::SpaceOrControl, {}, 0};
    }
    for (char32_t c : chars) {
        if (is_refused_character(c)) return UrlError{UrlError::Kind::Character, {}, c};
    }
    const std::size_t colon = prepared.find(':');
    if (colon == std::string_view::npos || colon == 0) return UrlError{UrlError::Kind::Scheme, {}, 0};
    const std::string_view scheme = prepared.substr(0, colon);
    for (std::string_view allowed : {"http", "https", "mailto", "tel"}) {
        if (equal_ignoring_ascii_case(scheme, allowed)) return {};
    }
    return UrlError{UrlError::Kind::Scheme, std::string(scheme), 0};
}

vazir::Result<std::string, UrlError> prepare_address(std::string_view shown) {
    std::string prepared = rework_mail_address(shown);
    if (auto checked = check_address(prepared); !checked) return checked.error();
    return prepared;
}

std::string masked_address(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(colon + 1, 2) != "//") return std::string(address);
    const std::size_t start = colon + 3;
    const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
    const std::string_view authority = address.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    const std::size_t pass = authority.substr(0, at).find(':');
    if (pass == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, start + pass + 1));
    out += "***";
    out += address.substr(start + at);
    return out;
}

// Parameters are taken by value so the worker owns them. A shell answer above 32 means success,
// and nothing else happens then.
void shell_open_worker(std::string to_open, std::string shown, sys::Sender<std::string> notices,
                       std::function<void()> repaint) {
    const std::intptr_t answer = shellapi::shell_execute_open(to_open);
    if (answer > 32) return;
    const UrlError error{UrlError::Kind::Shell, fmt::format("ShellExecuteW: {}", answer), 0};
    sys::log(fmt::format("URL {} not opened: {}", masked_address(shown), error.fmt()));
    notices.send(fmt::format("{} : {}", shown, error.fmt()));
    if (repaint) repaint();
}

}  // namespace app
