/*
 * Reads a page's bytes according to its URL scheme, tells whether bytes look like text, and names
 * a page's kind. For Palm databases, the kind comes from their header.
 */
#include "conv/out/pages.h"

#include "conv/link.h"

#include <algorithm>
#include <cstring>

namespace conv::out {

bool looks_like_text(std::span<const std::uint8_t> bytes) {
    // Either UTF-16 byte-order mark means not text, whatever follows.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return false;
    // Only the first 8192 bytes are scanned, so a NUL after them is not seen.
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 8192));
    return std::find(head.begin(), head.end(), std::uint8_t{0}) == head.end();
}

Result<std::optional<PageBytes>> fetch_page(std::string_view url) {
    // http, https and the data-source prefix are refused before the file check. Any other non-file
    // scheme gives an empty result.
    const std::uint32_t scheme = link::scheme_id(url);
    if (scheme == link::scheme::Http || scheme == link::scheme::Https)
        return refuse("page fetch", "a page over http: the result of the fetch is the one of the network, not ported (B12)");
    if (url.size() > 10 && url.starts_with("dEzadA://DS"))
        return refuse("page fetch", "a page of an dEzadA://DS url: the data source fetch is not ported");
    if (scheme != link::scheme::File) return std::optional<PageBytes>();
    auto read = link::read_linked_sheet(url);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) return std::optional<PageBytes>(std::move(*bytes));
    // A read error becomes a failure; any other outcome of the read gives no bytes.
    if (const auto* error = std::get_if<dom::HtmlError>(&read)) return from_html(*error);
    return std::optional<PageBytes>();
}

kind::ContentKind page_kind(std::string_view url, std::span<const std::uint8_t> bytes, std::uint32_t index) {
    using kind::ContentKind;
    using kind::Family;
    const ContentKind by_name = kind::kind_of(url);
    if (by_name.value != ContentKind::Unconverted || by_name.family != Family::PalmDatabase) return by_name;
    // Offsets 60 and 64 are the Palm database type and creator fields, so shorter input keeps the
    // name-based kind.
    if (bytes.size() < 78) return by_name;
    const auto at = [&](std::size_t offset, const char* four) { return std::memcmp(bytes.data() + offset, four, 4) == 0; };
    if (at(60, "TEXt")) return {ContentKind::Unconverted, Family::PalmDocText};
    if ((at(60, "ZUvu") && at(64, "RidI")) || (at(60, "ToGo") && at(64, "ToGo"))) {
        // Only the first page gets this kind; any later page gets the default.
        if (index == 0) return {ContentKind::Unconverted, Family::VazirDocument};
        return {};
    }
    return {};
}

}  // namespace conv::out
