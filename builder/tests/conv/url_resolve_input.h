// Arbitrary bytes as the inputs of relative URL resolution, href clean-up
// and href rewriting, shared by the fuzz target and the seed test. Parts cut
// at NUL bytes: base, href, current page, external prefix; a single part is
// an href against a fixed base. Hrefs over 2048 bytes are resolved but not
// rewritten (callers refuse them first). Every result keeps its bounds.
#pragma once

#include "conv/link.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resolvefuzz {

// What an input reached, for the seed test.
struct Reach {
    bool dot_segments = false;  // a resolution that removed "." or ".."
    bool above_root = false;    // a ".." kept above the first segment
    bool too_long = false;      // a resolution refused past 2048 bytes
    bool external = false;      // an href rewritten into an external document
    bool fragment = false;      // a link with a fragment
    bool current_page = false;  // a resolved link into the current page
};

inline Reach run(std::span<const std::uint8_t> data, const std::function<void(const char*)>& fail) {
    using namespace conv::link;
    const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t nul = all.find('\0', from);
        parts.push_back(all.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from));
        if (nul == std::string_view::npos || parts.size() == 4) break;
        from = nul + 1;
    }
    const std::string_view base = parts.size() > 1 ? parts[0] : "http://h/d/p.html";
    const std::string_view href = parts.size() > 1 ? parts[1] : parts[0];
    const std::optional<std::string_view> current =
        parts.size() > 2 ? std::optional<std::string_view>(parts[2]) : std::nullopt;
    const std::string_view prefix = parts.size() > 3 ? parts[3] : std::string_view{};
    Reach reach;

    std::string cleaned(href);
    const std::size_t n = clean_href(cleaned);
    if (n != cleaned.size() || n > href.size()) fail("a cleaned href grew or misreported its length");
    if (cleaned.find_first_of("\t\r\n") != std::string::npos) fail("a cleaned href kept a tab or line break");

    const auto resolved = resolve_relative_url(base, href);
    if (const auto* r = std::get_if<ResolvedUrl>(&resolved)) {
        if (r->text.size() > kMaxUrl) fail("a resolved URL over 2048 bytes");
        const auto again = parse_url(r->text);
        if (!std::holds_alternative<ParsedUrl>(again) || std::get<ParsedUrl>(again) != r->parts)
            fail("a resolved URL whose parts are not its own");
        const auto ref_parts = parse_url(href);
        if (std::get<ParsedUrl>(ref_parts).length[part::Scheme] != 0 && r->text != href)
            fail("a reference with a scheme not returned as it was");
        const bool dotted = href.find("./") != std::string_view::npos || href.ends_with(".");
        if (dotted && r->text.find("/./") == std::string::npos) reach.dot_segments = true;
        if (r->text.find("/../") != std::string::npos) reach.above_root = true;
    } else {
        const std::uint32_t status = std::get<std::uint32_t>(resolved);
        if (status == STATUS_BASE_UNPARSED) {
            if (base.size() < 0x10000) fail("a base below 65536 bytes refused as unparsable");
        } else if (status == STATUS_REFERENCE_UNPARSED) {
            if (href.size() < 0x10000 || base.size() >= 0x10000) fail("a reference refused as unparsable");
        } else if (status == STATUS_RESOLVED_TOO_LONG) {
            reach.too_long = true;
        } else {
            fail("a resolution failed with a status it never gives");
        }
    }

    const ExternalPrefixes match = [&](std::string_view url) -> std::optional<ExternalMatch> {
        if (prefix.empty() || url.size() < prefix.size() || !url.starts_with(prefix)) return std::nullopt;
        return ExternalMatch{prefix.size(), 7};
    };
    // Callers refuse longer hrefs before they rewrite them.
    if (href.size() > kMaxUrl) return reach;
    const auto target = rewrite_href(href, base, current, prefix.empty() ? nullptr : &match);
    if (target) {
        const HrefTarget& t = *target;
        if (t.text.size() > kMaxUrl) fail("a link target over 2048 bytes");
        if (t.page_length > t.text.size()) fail("a page part past its text");
        if (t.has_fragment) {
            if (t.fragment_start == 0 || t.fragment_start + std::size_t{t.fragment_length} != t.text.size() ||
                t.text[t.fragment_start - 1] != '#')
                fail("a fragment that does not end the text after its '#'");
            reach.fragment = reach.fragment || t.fragment_length > 0;
        }
        if (t.external_document >= 0) {
            if (t.external_document != 7 || t.has_fragment || t.page_length != t.text.size() ||
                t.text.find('#') == std::string::npos)
                fail("an external target out of its form");
            reach.external = true;
        } else if (t.page_length == 0 && !t.text.empty() && t.text[0] != '#') {
            if (!current || !t.text.starts_with(*current)) fail("a link into the current page that does not name it");
            reach.current_page = true;
        }
    } else {
        const auto& e = target.error();
        if (!e.is_refusal() || e.refusal().label != kLabelRewriteHref ||
            (e.refusal().text != kTextExternalTooLong && e.refusal().text != kTextResolutionFailed))
            fail("an href rewrite refused for a reason it never gives");
    }
    return reach;
}

}  // namespace resolvefuzz
