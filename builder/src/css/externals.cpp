/*
 * Keeps the registry of external documents. add_document appends documents, and match_prefix picks
 * the first one whose prefix begins a link URL and says where the page key starts. add_target
 * records referenced pages and anchors in the document's lazily created target set; number_targets
 * then gives those targets dense key numbers, once per document, and find_target reads a number
 * back. Page keys are indexed lower-cased in ASCII, while anchors keep their case. Targets added
 * after their document was numbered stay referenced but get no number.
 */
#include "css/externals.h"

namespace css::externals {

namespace {

// Only 'A' to 'Z' change, so bytes of 0x80 and above, such as UTF-8 sequences, pass through
// unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// Reads prefix.size() bytes of text without a bound check, so the caller must make sure text is at
// least that long; match_prefix checks p.size() against rest first.
bool starts_without_case(std::string_view text, std::string_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower_ascii(text[i]) != lower_ascii(prefix[i])) return false;
    }
    return true;
}

// Referenced, not yet numbered: the top bit alone is set.
bool referenced(std::int32_t serial) { return serial < 0; }

// The key number of a serial that has one.
std::optional<std::uint32_t> key_number(std::int32_t serial) {
    // kReferenced has only the top bit, so masking leaves 0 and gives none, as does 0 (not
    // referenced). A numbered serial n gives n - 1, e.g. serial 3 gives key number 2.
    const auto bits = static_cast<std::uint32_t>(serial);
    if ((bits & 0x7FFFFFFFu) == 0) return std::nullopt;
    return bits - 1;
}

}  // namespace

std::uint32_t ExternalDocuments::add_document(const DocumentEntry& entry) {
    // The index is the size before the push, i.e. the new document's position.
    const auto index = static_cast<std::uint32_t>(documents.size());
    ExternalDocument d;
    d.name = entry.name;
    d.prefix = entry.prefix;
    d.third = entry.third;
    d.options = entry.options;
    documents.push_back(std::move(d));
    return index;
}

std::optional<PrefixMatch> ExternalDocuments::match_prefix(std::string_view url) {
    // A URL made only of '.', '/' and '\' has no position to match from and gives none.
    const std::size_t skip = url.find_first_not_of("./\\");
    if (skip == std::string_view::npos) return std::nullopt;
    const std::string_view rest = url.substr(skip);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        ExternalDocument& d = documents[i];
        const std::string_view p = d.prefix;
        if (p.empty() || d.name.empty() || p.size() > rest.size()) continue;
        // A prefix equal to the whole remaining URL would leave an empty page key, so it is
        // accepted only with kMatchesWholeUrl.
        if (p.size() == rest.size() && (d.options & kMatchesWholeUrl) == 0) continue;
        if (!starts_without_case(rest, p)) continue;
        d.state |= kLinkMatched;
        // Positions count in the original url, skipped characters included. Example:
        // "../docs/page" with prefix "docs" gives skip 3, position 7, then 8 past the '/', so the
        // page key is "page".
        std::size_t position = skip;
        if ((d.options & kKeepsPrefix) == 0) {
            position += p.size();
            // The page key starts after the slash that follows a prefix without one.
            if (p.back() != '/' && position < url.size() && url[position] == '/') ++position;
        }
        return PrefixMatch{position, static_cast<std::uint32_t>(i)};
    }
    return std::nullopt;
}

vazir::Result<std::optional<std::uint32_t>, std::int32_t> ExternalDocuments::lookup_key(const rules::NameIndex& index,
                                                                                        std::string_view key,
                                                                                        bool fold) {
    // The length is checked before any lookup or folding, so an over-long key fails even if it
    // could never be present.
    if (key.size() > kMaxLookupKey) return kLookupFailed;
    if (fold) return index.find(folded(key));
    return index.find(key);
}

vazir::Result<bool, std::int32_t> ExternalDocuments::add_target(std::uint32_t document, std::string_view page_key,
                                                                std::string_view anchor) {
    if (document >= documents.size()) return static_cast<std::int32_t>(STATUS_NO_DOCUMENT);
    ExternalDocument& d = documents[document];
    // Only documents with a non-zero lookup word report new targets as added.
    const bool counts_new = d.lookup_word() != 0;
    if (d.target_set < 0) {
        d.target_set = static_cast<std::int32_t>(target_sets.size());
        target_sets.emplace_back();
    }
    TargetSet& set = target_sets[static_cast<std::size_t>(d.target_set)];

    // Folded lookup makes "Index.html" and "index.html" share one target, which keeps the case of
    // the first one added.
    const auto found = lookup_key(set.page_index, page_key, true);
    if (!found) return found.error();
    bool added = false;
    std::uint32_t page_at = 0;
    if (*found) {
        page_at = **found;
    } else {
        page_at = static_cast<std::uint32_t>(set.pages.size());
        ExternalTarget target;
        target.page_key = page_key;
        set.pages.push_back(std::move(target));
        set.page_index.insert(folded(page_key), page_at);
        added = counts_new;
    }
    ExternalTarget& page = set.pages[page_at];

    if (anchor.empty()) {
        // Only an unreferenced page (0) is marked, so an assigned number or an earlier mark
        // survives repeated links.
        if (page.serial == 0) page.serial = kReferenced;
        return added;
    }
    // The anchor list exists from the first anchor attempt on, even if the lookup below then
    // fails.
    if (!page.anchors) page.anchors.emplace();
    const auto known = lookup_key(page.anchor_index, anchor, false);
    if (!known) return known.error();
    if (*known) {
        Anchor& a = (*page.anchors)[**known];
        if (a.serial == 0) a.serial = kReferenced;
        return added;
    }
    // The index is inserted before the push, so its value equals the new anchor's position in the
    // vector.
    page.anchor_index.insert(anchor, static_cast<std::uint32_t>(page.anchors->size()));
    page.anchors->push_back({std::string(anchor), kReferenced});
    // A new anchor reports counts_new even when its page already existed.
    return added || counts_new;
}

vazir::Result<std::optional<std::uint32_t>, std::int32_t> ExternalDocuments::find_target(
    std::uint32_t document, std::string_view page_key, std::string_view anchor) const {
    if (document >= documents.size()) return static_cast<std::int32_t>(STATUS_NO_DOCUMENT);
    const ExternalDocument& d = documents[document];
    // A document with no targets yet gives none rather than an error.
    if (d.target_set < 0) return std::optional<std::uint32_t>{};
    const TargetSet& set = target_sets[static_cast<std::size_t>(d.target_set)];
    const auto found = lookup_key(set.page_index, page_key, true);
    if (!found) return found.error();
    if (!*found) return std::optional<std::uint32_t>{};
    const ExternalTarget& page = set.pages[**found];
    // An empty anchor asks for the page's own key.
    if (anchor.empty()) return key_number(page.serial);
    if (!page.anchors) return std::optional<std::uint32_t>{};
    const auto known = lookup_key(page.anchor_index, anchor, false);
    if (!known) return known.error();
    if (!*known) return std::optional<std::uint32_t>{};
    return key_number((*page.anchors)[**known].serial);
}

int ExternalDocuments::number_targets(std::uint32_t document) {
    // Only an out-of-range index gives 1; a document already numbered or without a target set
    // returns 0 unchanged, and the latter is not marked numbered.
    if (document >= documents.size()) return 1;
    ExternalDocument& d = documents[document];
    if ((d.state & kNumbered) != 0 || d.target_set < 0) return 0;
    const auto set_index = static_cast<std::uint64_t>(d.target_set);
    TargetSet& set = target_sets[set_index];

    std::uint32_t pages_with_keys = 0, keys = 0;
    // A key's number is its position in numbering and its serial is that plus one. Example: with 4
    // keys already numbered, the next push makes serial 5, key number 4.
    const auto number = [this](std::int32_t& serial, NumberedKey key) {
        numbering.push_back(key);
        serial = static_cast<std::int32_t>(numbering.size());
    };
    // Counting down with p-- > 0 handles an empty page list and yields the last page first.
    for (std::size_t p = set.pages.size(); p-- > 0;) {
        ExternalTarget& page = set.pages[p];
        std::uint32_t page_keys = 0;
        if (referenced(page.serial)) {
            number(page.serial, {NumberedKey::Kind::Page, set_index, p, 0});
            ++page_keys;
        }
        if (page.anchors) {
            for (std::size_t a = page.anchors->size(); a-- > 0;) {
                Anchor& anchor = (*page.anchors)[a];
                if (!referenced(anchor.serial)) continue;
                number(anchor.serial, {NumberedKey::Kind::Anchor, set_index, p, a});
                ++page_keys;
            }
        }
        // Pages that got no key are left out of page_counts.
        if (page_keys > 0) {
            page_counts.push_back({set_index, p, page_keys});
            ++pages_with_keys;
            keys += page_keys;
        }
    }
    // A document with no keys gets no count entry, but is still marked numbered below.
    if (keys > 0) document_counts.push_back({document, pages_with_keys, keys});
    d.state |= kNumbered;
    return 0;
}

}  // namespace css::externals
