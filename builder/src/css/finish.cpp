// The final flush: every link resolved through its target's name, and the
// links left without target listed on a generated page so each still leads
// somewhere.
#include "css/builder.h"

#include <algorithm>

namespace css::builder {

namespace {

using store::WriterError;

constexpr std::string_view kTextExternalName =
    "an external-document name without the registry, a name key shorter than its 10 bytes or longer than 2048 bytes, "
    "or a link record or fragment that cannot be read";
constexpr std::string_view kTextExternalNumbering =
    "while numbering external keys: an external-document name without the registry, a name key shorter than its 10 "
    "bytes or longer than 2048 bytes, or a link record or fragment that cannot be read";
constexpr std::string_view kTextLongExternalKey =
    "a target page or anchor of an ExternalDocuments link has a key longer than 512 bytes";

constexpr std::uint32_t STATUS_EXTERNAL_DOCUMENT = 0x85030001u;
constexpr std::uint32_t kExternalLinkKind = 0x50000;
constexpr std::uint32_t kOutsideKindExternal = 0x80000000u;  // bit 15 of an outside link's kind

// "X", eight hexadecimal digits and ":" lead an external-document name's key.
constexpr std::size_t kExternalKeyHead = 10;
// Name keys and fragments longer than this are refused while gathering and numbering external
// targets.
constexpr std::size_t kMaxLinkKey = 2048;
// Keys and fragments written to the listing page must fit in this many bytes.
constexpr std::size_t kMaxListedKey = 2047;
// A bookmark link's start is a byte offset into the bookmark table, whose entries are this size.
constexpr std::uint32_t kBookmarkEntrySize = 16;

WriterError general() { return WriterError::refusal(std::string(kFinishLabel), std::string(kFinishGeneral)); }
WriterError refused(std::string_view text) {
    return WriterError::refusal(std::string(kFinishLabel), std::string(text));
}

// The generated page's styles: plain text, its presence bits, no colours.
TextStyle listing_text_style() {
    TextStyle s{};
    s[12] = 3;
    s[56] = s[57] = s[58] = 0xFF;
    return s;
}
BlockStyle listing_block_style() {
    BlockStyle s{};
    s[4] = 10;
    s[8] = 3;
    s[52] = s[53] = s[54] = 0xFF;
    return s;
}

// The resolution of the conversion's links; holds the Converter for one finish.
class Flush {
public:
    // The Flush keeps site links, the listed count and whether a style was pushed, from
    // list_unresolved until finish reads them.
    explicit Flush(Converter& c) : c_(c) {}

    // The link records of a name's chain, latest first; none when an offset
    // is not a link record's or the chain runs longer than the list.
    std::optional<std::vector<std::uint32_t>> chain(const NameEntry& name) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t at = name.latest_link; at != kNone;) {
            // Offsets must be whole link records inside the table. A chain longer than the table
            // must revisit a record, so the length check stops a cyclic chain.
            if (at % kLinkRecordSize != 0 || at / kLinkRecordSize >= c_.links.size() || out.size() >= c_.links.size())
                return std::nullopt;
            out.push_back(at / kLinkRecordSize);
            at = c_.links[at / kLinkRecordSize].previous;
        }
        return out;
    }

    // A link's fragment: empty without one; none when its item cannot be read.
    std::optional<std::string_view> fragment(const LinkRecord& link) const {
        if (link.fragment == kNone) return std::string_view{};
        const auto& stream = c_.record_stream;
        // A fragment item is a two-byte little-endian length followed by its bytes. Example: bytes
        // 0x03 0x00 then "top" give "top", read in place from the stream.
        if (link.fragment > stream.size() || stream.size() - link.fragment < 2) return std::nullopt;
        const std::size_t length = stream[link.fragment] | std::size_t{stream[link.fragment + 1]} << 8;
        if (stream.size() - link.fragment - 2 < length) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(stream.data()) + link.fragment + 2, length);
    }

    const NameSet* name_set(std::uint32_t handle) const {
        // Handles count from 1, with 0 meaning no set, so handle h is anchor_sets[h - 1].
        if (handle == 0 || handle > c_.anchor_sets.size()) return nullptr;
        return &c_.anchor_sets[handle - 1];
    }

    static std::optional<std::uint32_t> first_entry(const NameSet& set, std::string_view name) {
        // A linear search in entry order, so among duplicate names the first entry wins.
        const auto hit = std::find_if(set.entries.begin(), set.entries.end(),
                                      [&](const auto& e) { return e.first == name; });
        if (hit == set.entries.end()) return std::nullopt;
        return hit->second;
    }

    store::Result<void> set_bookmark(const LinkRecord& link, std::uint32_t position) {
        // A start that is misaligned or past the bookmark table is refused rather than written.
        if (link.start % kBookmarkEntrySize != 0 || link.start / kBookmarkEntrySize >= c_.bookmarks.size())
            return general();
        c_.bookmarks[link.start / kBookmarkEntrySize].target = position;
        return {};
    }

    // Targets of links into an external document, gathered for its numbering.
    store::Result<void> gather_external(std::uint32_t index) {
        const NameEntry& name = c_.names[index];
        const auto links = chain(name);
        if (!links || !c_.externals) return refused(kTextExternalName);
        // For an external name, page holds the document's index in the registry, not a page record
        // offset.
        if (name.page >= c_.externals->documents.size()) return WriterError::status(STATUS_EXTERNAL_DOCUMENT);
        const std::string_view key = c_.name_keys[index];
        if (key.size() < kExternalKeyHead || key.size() > kMaxLinkKey) return refused(kTextExternalName);
        for (std::uint32_t l : *links) {
            const auto anchor = fragment(c_.links[l]);
            if (!anchor || anchor->size() > kMaxLinkKey) return refused(kTextExternalName);
            // The page key is the name key after its 10-byte head. Only an over-long key stops the
            // gathering; other add_target outcomes are passed over.
            const auto added = c_.externals->add_target(name.page, key.substr(kExternalKeyHead), *anchor);
            if (!added && added.error() == externals::kLookupFailed) return refused(kTextLongExternalKey);
        }
        return {};
    }

    // Links to a converted page: its start, or the anchor their fragment
    // names; references to the page's image maps: the map's table offset.
    store::Result<void> resolve_page(std::uint32_t index) {
        const NameEntry& name = c_.names[index];
        const auto links = chain(name);
        if (!links) return general();
        // For a converted page, page is a byte offset into the page records and must fall on a
        // record boundary.
        if (name.page % kPageRecordSize != 0 || name.page / kPageRecordSize >= c_.pages.size()) return general();
        const PageRecord& page = c_.pages[name.page / kPageRecordSize];
        for (std::uint32_t l : *links) {
            LinkRecord& link = c_.links[l];
            // An outside map reference resolves to an image map's table offset, not to a text
            // position.
            if (link.end == outside_text_end(LinkKind::MapReference) && link.page == kNone) {
                if (auto r = resolve_map_reference(page, link); !r) return r;
                continue;
            }
            std::uint32_t position = page.text_start;
            // A fragment naming no known anchor leaves the link at the page's text start.
            if (page.anchor_count != 0 && link.fragment != kNone) {
                const NameSet* set = name_set(page.anchor_set);
                const auto wanted = fragment(link);
                if (set == nullptr || !wanted) return general();
                if (const auto at = first_entry(*set, *wanted)) position = *at;
            }
            link.resolved = position;
            // The link kind sits in bits 16 to 30 of end; outside bookmark links also point their
            // bookmark entry at the resolved position.
            if (link.page == kNone && (link.end >> 16 & 0x7FFF) == static_cast<std::uint32_t>(LinkKind::Bookmark)) {
                if (auto r = set_bookmark(link, position); !r) return r;
            }
        }
        return {};
    }

    store::Result<void> resolve_map_reference(const PageRecord& page, LinkRecord& link) {
        // Without a map set, or without a match below, the link keeps no resolution and is handled
        // as unresolved later.
        if (page.map_set == 0) return {};
        const NameSet* set = name_set(page.map_set);
        if (link.fragment == kNone || set == nullptr) return general();
        const auto wanted = fragment(link);
        if (!wanted) return general();
        const auto offset = first_entry(*set, *wanted);
        if (!offset || *offset == kNone) return {};
        const auto map = std::find_if(c_.image_maps.begin(), c_.image_maps.end(),
                                      [&](const ImageMap& m) { return m.table_offset == *offset; });
        if (map == c_.image_maps.end()) return general();
        // Each resolved reference counts as one use of its map.
        ++map->use_count;
        link.resolved = *offset;
        return {};
    }

    // Links into an external document carry the key number of their target.
    store::Result<void> number_external(std::uint32_t index) {
        const NameEntry& name = c_.names[index];
        if (!c_.externals) return refused(kTextExternalNumbering);
        // A result of 1 only means the document index is past the registry.
        if (c_.externals->number_targets(name.page) != 0) return WriterError::status(STATUS_OUT_OF_RANGE);
        const std::string_view key = c_.name_keys[index];
        if (key.size() < kExternalKeyHead || key.size() > kMaxLinkKey) return refused(kTextExternalNumbering);
        const auto links = chain(name);
        if (!links) return refused(kTextExternalNumbering);
        for (std::uint32_t l : *links) {
            LinkRecord& link = c_.links[l];
            const auto anchor = fragment(link);
            if (!anchor) return refused(kTextExternalNumbering);
            const auto found = c_.externals->find_target(name.page, key.substr(kExternalKeyHead), *anchor);
            if (!found) {
                if (found.error() == externals::kLookupFailed) return refused(kTextLongExternalKey);
                continue;
            }
            if (!*found) continue;
            // The fragment field now holds the external link kind instead of a stream offset, and
            // resolved holds the key number.
            link.target = kNone;
            link.fragment = kExternalLinkKind;
            link.resolved = **found;
        }
        return {};
    }

    // The first two passes over the names, by index.
    store::Result<void> resolve_names() {
        // Only names added so far and present in the table are visited.
        const std::size_t count = std::min<std::size_t>(c_.names_added, c_.names.size());
        const auto external = [](const NameEntry& n) { return (n.flags & bits(NameFlag::External)) != 0; };
        for (std::uint32_t i = 0; i < count; ++i) {
            const NameEntry& n = c_.names[i];
            if (n.link_count == 0 || n.page == kNone) continue;
            if (auto r = external(n) ? gather_external(i) : resolve_page(i); !r) return r;
        }
        // Numbering runs in a second pass because a document numbered before all its targets were
        // gathered would leave later targets without keys.
        for (std::uint32_t i = 0; i < count; ++i) {
            const NameEntry& n = c_.names[i];
            if (n.link_count == 0 || n.page == kNone || !external(n)) continue;
            if (auto r = number_external(i); !r) return r;
        }
        return {};
    }

    // Opens the page that lists the links without target, without a flush.
    store::Result<void> open_listing_page() {
        // The listing page takes the record offset the next page will have.
        const auto record = static_cast<std::uint32_t>(c_.pages.size()) * kPageRecordSize;
        NameEntry entry;
        entry.source = 0;
        entry.page = record;
        const Registered added = c_.add_name(kUnresolvedLinksName, entry);
        if (added.status != 0 || !added.index) return general();
        c_.page.name = *added.index;
        c_.page.canonical_name = *added.index;
        c_.page.open_page = record;
        c_.pending.record.page = record;
        c_.page.depth = 0;
        c_.pending.marker = kNone;
        // The listing text starts where the page text currently ends.
        c_.page.text_start = static_cast<std::uint32_t>(c_.page_text.size());
        return {};
    }

    store::Result<void> append_encoded(std::string_view text) {
        // Text is encoded in the conversion's character set before it is appended; a failed
        // encoding refuses the finish.
        const auto bytes = Converter::encode_text(c_.charset, text);
        if (!bytes) return general();
        c_.append_text(*bytes);
        return {};
    }

    // One line of the listing page: the key, "#" and the fragment, a line feed.
    store::Result<void> list_line(std::string_view key, const LinkRecord& link, std::string_view anchor) {
        if (auto r = append_encoded(key); !r) return r;
        if (link.fragment != kNone) {
            if (auto r = append_encoded("#"); !r) return r;
            if (auto r = append_encoded(anchor); !r) return r;
        }
        return append_encoded("\n");
    }

    // A link left without target, in external mode: its site becomes (or
    // matches) an external document, and its target one of that document's.
    struct SiteLink {
        std::uint32_t link = 0;
        std::uint32_t document = 0;
        std::string page_key;
        std::string anchor;
    };

    store::Result<void> add_site_target(std::uint32_t l, std::string_view key, std::string_view anchor,
                                        SiteForm site_form) {
        // The site form gives the length of the key's site part; without a form, or with a length
        // past the key, the finish is refused.
        const auto site = site_form ? site_form(key) : std::nullopt;
        if (!site || *site > key.size()) return general();
        if (!c_.externals) c_.externals.emplace();
        auto& reg = *c_.externals;
        auto match = reg.match_prefix(key);
        if (!match) {
            const std::string_view prefix = key.substr(0, *site);
            // A new document uses the site as both name and prefix and may match a whole URL. If
            // matching then finds an earlier document or none, the new document is used, with the
            // page key starting right after the site.
            const std::uint32_t d = reg.add_document({prefix, prefix, {}, externals::kMatchesWholeUrl});
            match = reg.match_prefix(key);
            if (!match || match->document != d) match = externals::PrefixMatch{*site, d};
        }
        // Example: key "host/a/b" with site 4 makes prefix "host"; the match moves past the
        // following '/', so the page key is "a/b".
        const std::string_view page_key = key.substr(std::min(match->position, key.size()));
        const auto added = reg.add_target(match->document, page_key, anchor);
        if (!added && added.error() == externals::kLookupFailed) return refused(kTextLongExternalKey);
        // Copies are kept, since numbering and find_target run only after all links have been
        // visited.
        sites_.push_back({l, match->document, std::string(page_key), std::string(anchor)});
        return {};
    }

    // Numbers the documents the sites used and gives each link its key.
    store::Result<void> number_sites() {
        if (sites_.empty()) return {};
        auto& reg = *c_.externals;
        // Every document from the lowest to the highest used index is numbered, including ones
        // between; documents already numbered or without targets are left as they are.
        const auto [low, high] = std::minmax_element(sites_.begin(), sites_.end(),
                                                     [](const auto& a, const auto& b) { return a.document < b.document; });
        for (std::uint32_t d = low->document; d <= high->document; ++d) {
            if (reg.number_targets(d) != 0) return WriterError::status(STATUS_OUT_OF_RANGE);
        }
        for (const SiteLink& s : sites_) {
            LinkRecord& link = c_.links[s.link];
            const auto found = reg.find_target(s.document, s.page_key, s.anchor);
            // A target that cannot be numbered leaves its link without target.
            if (!found || !*found) continue;
            link.resolved = **found;
            // Links into pages are marked external through their target and fragment fields;
            // outside links get the external bit in their kind.
            if (link.page != kNone) {
                link.target = kNone;
                link.fragment = kExternalLinkKind;
            } else {
                link.end |= kOutsideKindExternal;
            }
        }
        return {};
    }

    // Lists (or, in external mode, sends to their sites) the links still without target.
    store::Result<void> list_unresolved(std::optional<std::string_view> heading, bool external_mode,
                                        SiteForm site_form) {
        const TextStyle text_style = listing_text_style();
        const BlockStyle block_style = listing_block_style();
        for (std::uint32_t l = 0; l < c_.links.size(); ++l) {
            // Only links that resolve_names left without resolution are listed.
            if (c_.links[l].resolved != kNone) continue;
            if (heading && !external_mode) {
                // Without external mode, each link resolves to the position where its own line on
                // the listing page begins.
                c_.links[l].resolved = static_cast<std::uint32_t>(c_.page_text.size());
                // The style and heading are written once, before the first listed line.
                if (listed_ == 0) {
                    c_.push_style(1, &text_style, &block_style);
                    pushed_ = true;
                    if (auto r = append_encoded(*heading); !r) return r;
                }
            }
            ++listed_;
            const LinkRecord link = c_.links[l];
            // A target outside the name tables refuses the whole finish.
            if (link.target >= c_.names.size() || link.target >= c_.name_keys.size()) return general();
            const std::string_view key = c_.name_keys[link.target];
            const auto anchor = fragment(link);
            if (key.size() > kMaxListedKey || !anchor || anchor->size() > kMaxListedKey) return general();
            if (heading) {
                if (auto r = list_line(key, link, *anchor); !r) return r;
            }
            if (external_mode) {
                if (auto r = add_site_target(l, key, *anchor, site_form); !r) return r;
            } else if (heading && link.page == kNone && link.end == outside_text_end(LinkKind::Bookmark)) {
                if (auto r = set_bookmark(link, link.resolved); !r) return r;
            }
        }
        // In external mode, the documents are numbered only after every site target has been
        // added.
        return external_mode ? number_sites() : store::Result<void>{};
    }

    std::uint32_t listed() const { return listed_; }
    bool pushed() const { return pushed_; }

private:
    Converter& c_;
    std::vector<SiteLink> sites_;
    std::uint32_t listed_ = 0;
    bool pushed_ = false;
};

}  // namespace

store::Result<void> Converter::finish(std::optional<std::string_view> heading) {
    // Pending text and open runs are closed first, so pages and anchors have their final positions
    // before links resolve to them.
    flush_pending();
    switch_text_run(kNone, false);
    switch_block_run(kNone);

    Flush flush(*this);
    if (auto r = flush.resolve_names(); !r) return r;

    const bool external_mode = (link_flags & kUnresolvedToExternal) != 0;
    // Without a heading and without external mode, unresolved links are left as they are.
    if (!heading && !external_mode) return {};
    if (heading) {
        if (auto r = flush.open_listing_page(); !r) return r;
    }
    if (auto r = flush.list_unresolved(heading, external_mode, site_form_); !r) return r;
    if (!heading) return {};

    // A pushed style is popped before the listing page is flushed.
    if (flush.listed() > 0) {
        if (flush.pushed()) pop_style();
        flush_pending();
    } else {
        // Nothing to list: no page, though the name stays registered.
        page.open_page = kNone;
        page.name = kNone;
        page.canonical_name = kNone;
        page.text_start = 0;
    }
    return {};
}

}  // namespace css::builder
