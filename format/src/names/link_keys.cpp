/*
 * Reads "ext:" link target texts into LinkKey views and numbers the distinct triples of a list of
 * keys. parse_link_key splits the text with field and reads numbered documents with parse_number.
 * build_index groups keys by document, page and anchor in order of first appearance, reorders
 * documents by kind and anchors within each page, then hands out consecutive ordinals.
 */
#include "names/link_keys.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace names {

namespace {

constexpr std::string_view kPrefix = "ext:";
constexpr char kSeparator = '\x01';

// An optional "+" and one or more digits, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects before n * 10 + digit could pass the 64-bit maximum: at n = 1844674407370955161,
        // a digit of 5 passes and a digit of 6 fails.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// The field from `from` to the next separator or the end, and where the next field starts (npos: none).
std::pair<std::string_view, std::size_t> field(std::string_view text, std::size_t from) {
    const std::size_t end = text.find(kSeparator, from);
    if (end == std::string_view::npos) return {text.substr(from), std::string_view::npos};
    return {text.substr(from, end - from), end + 1};
}

}  // namespace

std::optional<LinkKey> parse_link_key(std::string_view text) {
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const auto [document, page_at] = field(text, kPrefix.size());
    // With no separator after the document field, or with an empty document field, the text is an
    // ordinary target.
    if (page_at == std::string_view::npos || document.empty()) return std::nullopt;

    LinkKey key;
    // The field's first letter picks the kind and the rest is its name or number; rest is ignored
    // for other letters. For example, "ext:s+12", separator, "p" gives Numbered{12}, page "p" and
    // an empty anchor.
    const std::string_view rest = document.substr(1);
    switch (document.front()) {
        case 'w':
            key.document = Named{rest};
            break;
        case 's': {
            const auto number = parse_number(rest);
            if (!number) return std::nullopt;
            key.document = Numbered{*number};
            break;
        }
        default:
            key.document = LocalFile{};
    }
    const auto [page, anchor_at] = field(text, page_at);
    key.page = page;
    // Only the field after the second separator becomes the anchor; anything from a third
    // separator on is dropped.
    if (anchor_at != std::string_view::npos) key.anchor = field(text, anchor_at).first;
    return key;
}

OrdinalMap build_index(std::span<const LinkKey> keys) {
    struct Anchor {
        std::string_view name;
        std::size_t last = 0;  // the index of the last key that named it
    };
    struct Page {
        std::string_view name;
        std::vector<Anchor> anchors;
        std::map<std::string_view, std::size_t> anchor_at;
    };
    struct Document {
        LinkDocument id;
        std::vector<Page> pages;
        std::map<std::string_view, std::size_t> page_at;
    };

    std::vector<Document> documents;
    std::map<LinkDocument, std::size_t> document_at;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const LinkKey& k = keys[i];
        // The current vector size is the value to insert, so a new entry gets the index it is
        // about to be pushed at, and a repeat finds its existing slot.
        const auto [d, new_document] = document_at.try_emplace(k.document, documents.size());
        if (new_document) documents.push_back({k.document, {}, {}});
        Document& doc = documents[d->second];
        const auto [p, new_page] = doc.page_at.try_emplace(k.page, doc.pages.size());
        if (new_page) doc.pages.push_back({k.page, {}, {}});
        Page& page = doc.pages[p->second];
        const auto [a, new_anchor] = page.anchor_at.try_emplace(k.anchor, page.anchors.size());
        if (new_anchor) page.anchors.push_back({k.anchor, i});
        else page.anchors[a->second].last = i;
    }

    std::stable_sort(documents.begin(), documents.end(),
                     [](const Document& a, const Document& b) { return a.id.index() < b.id.index(); });

    OrdinalMap ordinals;
    std::uint32_t next = 0;
    for (Document& doc : documents) {
        for (Page& page : doc.pages) {
            // Each key index is the last of only one anchor, and a page holds at most one empty
            // anchor, so this order is total and the unstable sort is deterministic.
            std::sort(page.anchors.begin(), page.anchors.end(), [](const Anchor& a, const Anchor& b) {
                if (a.name.empty() != b.name.empty()) return a.name.empty();
                return a.last < b.last;
            });
            for (const Anchor& anchor : page.anchors) ordinals.emplace(LinkKey{doc.id, page.name, anchor.name}, next++);
        }
    }
    return ordinals;
}

}  // namespace names
