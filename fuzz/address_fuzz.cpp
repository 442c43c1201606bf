// Addresses a link window may be asked to open, from any UTF-8 text: each is prepared or
// refused, never both, and what is handed on is short, holds no white space, control or
// reserved character, has a scheme a browser, mail or telephone program takes, and an
// e-mail query naming only the parameters a mail program takes.
#include "app/addresses.h"
#include "sys/utf8.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s (%zu bytes)\n", what, text.size());
    std::abort();
}

// White space as Unicode lists it, controls of both ranges, and the nine reserved characters.
bool refused(char32_t c) {
    static constexpr std::array<char32_t, 16> SPACES{0x20,   0x85,   0xA0,   0x1680, 0x2028, 0x2029, 0x202F, 0x205F,
                                                     0x3000, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006};
    static constexpr std::u32string_view NINE = U"\"<>\\^`{}|";
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x2007 && c <= 0x200A)) return true;
    for (char32_t s : SPACES)
        if (c == s) return true;
    return NINE.find(c) != std::u32string_view::npos;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void check_accepted(std::string_view shown, const std::string& prepared) {
    const std::u32string scalars = sys::utf8::decode(prepared);
    if (scalars.size() > app::MAX_ADDRESS_SCALARS) fail("an accepted address over 2048 scalars", shown);
    for (char32_t c : scalars)
        if (refused(c)) fail("an accepted address with a refused character", shown);
    const std::size_t colon = prepared.find(':');
    if (colon == std::string::npos || colon == 0) fail("an accepted address without a scheme", shown);
    const std::string scheme = lower(std::string_view(prepared).substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        fail("an accepted address of another scheme", shown);
    if (scheme != "mailto") {
        if (prepared != shown) fail("an address other than e-mail changed", shown);
        return;
    }
    if (prepared.find('#') != std::string::npos) fail("an e-mail address kept its fragment", shown);
    if (!shown.starts_with(std::string_view(prepared).substr(0, prepared.find('?'))))
        fail("an e-mail address lost more than its query and fragment", shown);
    const std::size_t question = prepared.find('?');
    if (question == std::string::npos) return;
    std::string_view rest = std::string_view(prepared).substr(question + 1);
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        const std::string name = lower(unescaped(piece.substr(0, piece.find('='))));
        if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body")
            fail("an e-mail query kept another parameter", shown);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string shown = sys::utf8::sanitize(std::span(data, size));
    const auto prepared = app::prepare_address(shown);
    if (prepared) {
        check_accepted(shown, *prepared);
        return 0;
    }
    const app::UrlError& error = prepared.error();
    if (error.kind == app::UrlError::Kind::Shell) fail("a check refused as the desktop would", shown);
    if (error.fmt().empty()) fail("a refusal without a text", shown);
    // A refusal for length is one only the length explains.
    const bool too_long = sys::utf8::decode(app::rework_mail_address(shown)).size() > app::MAX_ADDRESS_SCALARS;
    if ((error.kind == app::UrlError::Kind::TooLong) != too_long) fail("a length refusal the length does not explain", shown);
    return 0;
}
