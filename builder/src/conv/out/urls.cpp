/*
 * Turns Windows-form paths into file URLs by escaping bytes one at a time, and turns page URLs
 * back into native paths through link's parser. It also compares a stored name with a URL by
 * scheme and host. path_to_file_url sizes the URL in a first pass, so an overlong path fails
 * before any string is built.
 */
#include "conv/out/urls.h"

#include "conv/link.h"
#include "sys/utf8.h"
#include "winpath/winpath.h"

#include <algorithm>

namespace conv::out {

namespace {

bool escaped(unsigned char b) {
    return b <= 0x20 || (b >= 0x22 && b <= 0x26) || b == 0x2B || b == 0x2C || (b >= 0x3A && b <= 0x40) ||
           b == 0x5B || b == 0x5D || b == 0x5E || b == 0x60 || (b >= 0x7B && b <= 0x7D) || b >= 0x7F;
}

// Both slashes become '/'. They are tested before escaped(), so a backslash never becomes a
// percent escape.
bool separator(char c) { return c == '\\' || c == '/'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

Result<std::string> path_to_file_url(std::string_view path) {
    if (!sys::utf8::is_valid(path))
        return refuse("file URL", "a source path that is not UTF-8: the bytes the host gives are not established");
    std::string_view prefix = "file:///";
    if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
        path.remove_prefix(2);
        prefix = "file://";
    }
    std::size_t length = prefix.size();
    // Each escaped byte costs three characters. For example, C:\a counts 8 for the prefix, 1 for
    // C, 3 for the colon and 1 each for the backslash and a, 14 in all.
    for (const char c : path) length += !separator(c) && escaped(static_cast<unsigned char>(c)) ? 3 : 1;
    if (length > kMaxFileUrl) return Failure::status(STATUS_FILE_URL_TOO_LONG);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url;
    url.reserve(length);
    url += prefix;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (separator(c)) {
            url += '/';
        } else if (escaped(b)) {
            url += '%';
            // Uppercase hex of the high nibble, then the low one: byte 0x3A gives %3A.
            url += kHex[b >> 4];
            url += kHex[b & 0xF];
        } else {
            url += c;
        }
    }
    return url;
}

std::optional<std::string> page_path(std::string_view url) {
    const auto parsed = link::parse_url(url);
    const auto* parts = std::get_if<link::ParsedUrl>(&parsed);
    if (!parts) return std::nullopt;
    const std::uint16_t fragment = parts->start[link::part::Fragment];
    // A nonzero fragment start cuts the URL one character before it, which removes the fragment
    // and the character just before it.
    const auto windows = link::file_url_to_path(fragment != 0 ? url.substr(0, fragment - 1u) : url);
    const auto* path = std::get_if<std::string>(&windows);
    if (!path) return std::nullopt;
    return winpath::to_native(*path);
}

Result<bool> source_url_matches(std::span<const std::string> names, std::size_t count, std::uint32_t n,
                                std::string_view url) {
    if (n == kNoName) return true;
    // An index outside the registered names is no match, not a failure.
    if (n >= count || n >= names.size()) return false;
    const std::string& stored = names[n];
    if (stored.size() >= 0x800)
        return refuse("same-site test", "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
    const auto a = link::parse_url(stored);
    const auto b = link::parse_url(url);
    const auto* pa = std::get_if<link::ParsedUrl>(&a);
    const auto* pb = std::get_if<link::ParsedUrl>(&b);
    if (!pa || !pb) return false;
    // Schemes must match byte for byte. Only hosts ignore ASCII case, through lower(), which
    // leaves every other byte as it is.
    if (pa->component(stored, link::part::Scheme) != pb->component(url, link::part::Scheme)) return false;
    const std::string_view ha = pa->component(stored, link::part::Host);
    const std::string_view hb = pb->component(url, link::part::Host);
    return ha.size() == hb.size() &&
           std::equal(ha.begin(), ha.end(), hb.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace conv::out
