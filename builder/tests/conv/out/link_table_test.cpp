// Links at the end of a conversion: the resolver's kinds, the link table and
// its refusals, the image maps with their areas' links, the scheme-and-host
// test, and a link table read back as a page's links by the document reader.
#include "conv/out/link_table.h"

#include "page_doc.h"
#include "read/page.h"
#include "zuvu/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using conv::Failure;
using conv::out::ResolvedLink;
using css::builder::kNone;
using css::builder::LinkRecord;
using css::builder::MapEntry;
using zuvu::Triple;

// Links as the converter writes them (name, fragment, previous, page, start, end, resolved).
LinkRecord place(std::uint32_t start, std::uint32_t end, std::uint32_t target) {
    // Name 1 and no kind word. The Kinds cases expect kind 0 here, with start, end and target
    // returned unchanged, even when the end comes before the start.
    return {1, kNone, kNone, 72, start, end, target};
}
LinkRecord external(std::uint32_t start, std::uint32_t end, std::uint32_t key) {
    // Kind word 0x50000 sits in the second field. With extent, key 7 from 10 to 20 comes back as
    // 0x40000007; with an empty extent it stays 7.
    return {kNone, 0x50000, kNone, 0, start, end, key};
}
LinkRecord map_reference(std::uint32_t position, std::uint32_t map_key) {
    // The end field holds 0x70000, which comes back as the kind. The result spans one position
    // from the start. Its target is 0x7FF10000 plus the key's index among the sorted keys, or
    // kNone when no key matches.
    return {2, kNone, kNone, kNone, position, 0x70000, map_key};
}
LinkRecord bookmark(std::uint32_t index, std::uint32_t target) {
    // The start is 16 times the index and the end is 0x10000. Resolved, the end reads back as the
    // kind and the target is kept, so bookmark(3, 77) gives {0x10000, 48, 0x10000, 77}.
    return {3, kNone, kNone, kNone, 16 * index, 0x10000, target};
}
LinkRecord area_link(std::uint32_t map_offset, std::uint32_t area, std::uint32_t target) {
    // The area number is added to 0x60000 in the end field. That sum comes back as both kind and
    // end: area 2 gives 0x60002 for each.
    return {4, kNone, kNone, kNone, map_offset, 0x60000 + area, target};
}
// Puts `kind` in the second field with a fixed extent of 1 to 5 and target 9, so one record
// reaches each kind's branch.
LinkRecord of_kind(std::uint32_t kind) { return {kNone, kind, kNone, kNone, 1, 5, 9}; }

Failure refused(const std::string& label, const std::string& text) { return Failure::refusal(label, text); }
// Expected failures are compared whole, label and text both, against what the resolver and the
// link table return.
const Failure kKind2 = refused("link targets", "a link record of kind 0x20000, whose target table is not supported");
const Failure kKind4 = refused("link targets", "a link record of kind 0x40000, whose target table is not supported");
const Failure kNeverResolved = refused("link table",
                                       "a link whose target was never resolved: the conversion found no target for "
                                       "it and no page of unresolved links lists it");
const Failure kStartsDoNotGrow = refused("link table", "links whose starts do not grow");

TEST(ResolveLinkTarget, Kinds) {
    // Ascending map keys: 100, 300 and 500 are maps 0, 1 and 2.
    const std::vector<std::uint32_t> keys{100, 300, 500};
    struct Case {
        const char* name;
        LinkRecord link;
        ResolvedLink want;
    };
    // A reference's end is its start plus one in 32 bits, so a start of kNone wraps to an end of
    // 0. Bit 31 of a kind word does not change the branch but is kept in the result's kind.
    const std::vector<Case> cases = {
        {"a place link keeps its values", place(5, 9, 1234), {0, 5, 9, 1234}},
        {"a place link ending before it starts", place(9, 5, 1234), {0, 9, 5, 1234}},
        {"an external link from 10 to 20", external(10, 20, 7), {0x50000, 10, 20, 0x40000007}},
        {"an external link without extent", external(20, 20, 7), {0x50000, 20, 20, 7}},
        {"the kind's bit 31 is not read", {kNone, 0x80050000, kNone, 0, 10, 20, 7}, {0x80050000, 10, 20, 0x40000007}},
        {"a reference to the second map", map_reference(50, 300), {0x70000, 50, 51, 0x7FF10001}},
        {"a reference to the first map", map_reference(50, 100), {0x70000, 50, 51, 0x7FF10000}},
        {"a reference to no map's key", map_reference(50, 301), {0x70000, 50, 51, kNone}},
        {"a reference past every key", map_reference(50, 501), {0x70000, 50, 51, kNone}},
        {"a reference at the text's last position", map_reference(kNone, 500), {0x70000, kNone, 0, 0x7FF10002}},
        {"a bookmark keeps its target", bookmark(3, 77), {0x10000, 48, 0x10000, 77}},
        {"an area's link keeps its target", area_link(16, 2, 77), {0x60002, 16, 0x60002, 77}},
        {"a kind-7 link without anchor keeps its extent", {kNone, 0x70000, kNone, 0, 4, 9, 300}, {0x70000, 4, 9, 0x7FF10001}},
    };
    for (const Case& c : cases) {
        // Each case link sits at index 1, behind a kind-0x10000 record, and index 1 is the one
        // resolved.
        const std::vector<LinkRecord> links{of_kind(0x10000), c.link};
        const auto r = conv::out::resolve_link_target(links, keys, 1);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
    }
}

TEST(ResolveLinkTarget, FailuresAndTheSixteenBitMapNumber) {
    const std::vector<std::uint32_t> no_keys;
    struct Case {
        const char* name;
        LinkRecord link;
        Failure want;
    };
    const std::vector<Case> cases = {
        {"kind 2", of_kind(0x20000), kKind2},
        {"kind 4", of_kind(0x40000), kKind4},
        {"kind 4 in the extent of an anchored link", {1, kNone, kNone, kNone, 1, 0x40003, 9}, kKind4},
        {"kind 2 under bit 31", of_kind(0x80020000), kKind2},
    };
    // Each failing link is alone at index 0 with no keys. Kinds 2 and 4 are refused whether the
    // kind comes from the second field or from the end field of an anchored link, and bit 31 does
    // not hide them.
    for (const Case& c : cases) {
        const std::vector<LinkRecord> links{c.link};
        const auto r = conv::out::resolve_link_target(links, no_keys, 0);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
    const std::vector<LinkRecord> one{place(1, 2, 3)};
    // Any index past the last link, just past or far past, gives status 0xFFFFFFFF rather than a
    // refusal.
    for (std::size_t past : {std::size_t{1}, std::size_t{1000}}) {
        const auto r = conv::out::resolve_link_target(one, no_keys, past);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Failure::status(0xFFFFFFFF));
    }

    // Map numbers are 16-bit: a key found at index 0x10000 resolves to nothing.
    std::vector<std::uint32_t> keys(0x10001);
    // Key 2*i sits at index i, so key 0x1FFFE is map 0xFFFF and key 0x20000 is map 0x10000.
    for (std::uint32_t i = 0; i < keys.size(); ++i) keys[i] = 2 * i;
    const std::vector<LinkRecord> refs{map_reference(1, 2 * 0xFFFF), map_reference(1, 2 * 0x10000)};
    // 0x7FF10000 + 0xFFFF = 0x7FF1FFFF, the last map number that still resolves.
    EXPECT_EQ(conv::out::resolve_link_target(refs, keys, 0)->target, 0x7FF1FFFFu);
    EXPECT_EQ(conv::out::resolve_link_target(refs, keys, 1)->target, kNone);
}

TEST(LinkTable, RowsOfEachKind) {
    const std::vector<std::uint32_t> keys{100, 300};
    // Only links with extent, of the listed kinds, become rows, in the order given. A kind-0x70000
    // reference becomes a one-character row even when its key names no map.
    const std::vector<LinkRecord> links{
        bookmark(0, 5),             // skipped
        place(2, 8, 40),            // listed
        place(9, 9, kNone),         // no extent: skipped, its missing target unread
        area_link(0, 0, 40),        // skipped
        map_reference(10, 300),     // listed, one character
        map_reference(12, 299),     // listed although it names no map
        external(14, 20, 3),        // listed as an external key
        external(25, 21, kNone),    // no extent: skipped
        place(30, 31, 0x3FFFFFFF),  // listed
    };
    const auto rows = conv::out::link_table(links, keys);
    ASSERT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().refusal().text);
    // Each Triple is start, length and target. place(2, 8, 40) gives {2, 6, 40}, and external(14,
    // 20, 3) gives length 6 and target 0x40000003.
    EXPECT_EQ(*rows, (std::vector<Triple>{{2, 6, 40},
                                          {10, 1, 0x7FF10001},
                                          {12, 1, kNone},
                                          {14, 6, 0x40000003},
                                          {30, 1, 0x3FFFFFFF}}));

    // No links give an empty table, not a refusal.
    const auto none = conv::out::link_table({}, keys);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST(LinkTable, Refusals) {
    const std::vector<std::uint32_t> keys{100};
    struct Case {
        const char* name;
        std::vector<LinkRecord> links;
        Failure want;
    };
    // A missing target is refused only for links that would become rows, since place(9, 9, kNone)
    // passed above. Starts must grow strictly, so an equal start is refused as well as a smaller
    // one. The resolver's own refusal passes through unchanged.
    const std::vector<Case> cases = {
        {"a place link never resolved", {place(1, 4, 10), place(5, 6, kNone)}, kNeverResolved},
        {"an external link never resolved", {external(5, 6, kNone)}, kNeverResolved},
        {"equal starts", {place(5, 6, 1), map_reference(5, 100)}, kStartsDoNotGrow},
        {"a start going back", {place(5, 9, 1), place(7, 9, 1), place(6, 9, 1)}, kStartsDoNotGrow},
        {"the resolver's refusal", {place(1, 4, 10), of_kind(0x40000)}, kKind4},
    };
    for (const Case& c : cases) {
        const auto r = conv::out::link_table(c.links, keys);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
}

TEST(MapEntries, KeysAreasAndTheirLinks) {
    // References are byte offsets into this array at 28 bytes per record: 0 is links[0], 28 is
    // links[1], 56 is links[2] and 84 is links[3].
    const std::vector<LinkRecord> links{area_link(0, 0, 1234), external(0, 7, 5), map_reference(3, 60),
                                        area_link(0, 1, 99)};
    // Each entry holds its key, whether it has areas, its areas as shape and values, and one
    // reference per area, with kNone for an area without a link.
    const std::vector<MapEntry> entries{
        {20, true, {{1, {0, 0, 10, 10}}, {3, {1, 2, 3, 4, 5, 6}}, {2, {5, 5, 3}}}, {0, kNone}},  // third area: no reference
        {40, false, {{1, {1, 1, 1, 1}}}, {28}},
        {60, true, {{2, {1, 2, 3}}}, {28 * 2}},
        {80, true, {{0, {}}, {1, {9, 9, 9, 9}}}, {28 * 1 + 5, 28 * 3}},  // an offset inside an entry reads as that entry
    };
    const auto m = conv::out::map_entries(entries, links);
    ASSERT_TRUE(m.ok());
    // Keys come only from entries with areas, in entry order, so 40 is absent.
    EXPECT_EQ(m->keys, (std::vector<std::uint32_t>{20, 60, 80}));
    ASSERT_EQ(m->maps.size(), 4u);
    using zuvu::ImageMap;
    // Each area reads as its values, whether a link was found, the target and the shape. The kNone
    // reference gives false and 0. The third area, which has no reference, is left out.
    EXPECT_EQ(m->maps[0], (ImageMap{20, {{{0, 0, 10, 10}, true, 1234, 1}, {{1, 2, 3, 4, 5, 6}, false, 0, 3}}}));
    EXPECT_FALSE(m->maps[1].has_value());
    // A reference to a map resolves against the keys of the maps with areas: 60 is map 1.
    EXPECT_EQ(m->maps[2], (ImageMap{60, {{{1, 2, 3}, true, 0x7FF10001, 2}}}));
    // Offset 33 falls inside links[1], the external link with key 5, giving 0x40000005. Offset 84
    // is links[3], area 1's link to 99.
    EXPECT_EQ(m->maps[3], (ImageMap{80, {{{}, true, 0x40000005, 0}, {{9, 9, 9, 9}, true, 99, 1}}}));
    // with_areas keeps the present maps in order and skips the entry without areas.
    EXPECT_EQ(m->with_areas(), (std::vector<ImageMap>{*m->maps[0], *m->maps[2], *m->maps[3]}));

    struct Case {
        const char* name;
        std::uint32_t reference;
        Failure want;
    };
    const std::vector<LinkRecord> bad{area_link(0, 0, 1), of_kind(0x20000)};
    // `bad` has two records. Offset 56 lies past both and gives status 0xFFFFFFFF, while offset 28
    // reaches the kind-0x20000 record and its refusal propagates.
    for (const Case& c : {Case{"a reference past the links", 28 * 2, Failure::status(0xFFFFFFFF)},
                          Case{"a refused kind", 28, kKind2}}) {
        const std::vector<MapEntry> one{{1, true, {{1, {1, 2, 3, 4}}}, {c.reference}}};
        const auto r = conv::out::map_entries(one, bad);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
    // A map without areas reads no reference, however wrong.
    const std::vector<MapEntry> unread{{1, false, {{1, {1, 2, 3, 4}}}, {28 * 50}}};
    EXPECT_TRUE(conv::out::map_entries(unread, bad).ok());
}

TEST(SameSchemeAndHost, Cases) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Scheme and host compare byte for byte, so a change in case differs. User, password, port,
    // path, query and fragment are ignored. Two file URLs with empty hosts count as the same, and
    // so do two relative paths with neither scheme nor host.
    for (const Case& c : {Case{"http://a.org/x.htm", "http://a.org/y/z.htm?q#f", true},
                          Case{"http://a.org/", "HTTP://a.org/", false},
                          Case{"http://a.org/", "http://A.org/", false},
                          Case{"http://a.org/", "https://a.org/", false},
                          Case{"http://ab.org/", "http://a.org/", false},
                          Case{"http://u:p@a.org:80/", "http://a.org:81/", true},
                          Case{"file:///home/a.htm", "file:///etc/b.htm", true},
                          Case{"a.htm", "b/c.htm", true},
                          Case{"a.htm", "http://a.htm/", false}}) {
        const auto pa = conv::link::parse_url(c.a);
        const auto pb = conv::link::parse_url(c.b);
        ASSERT_TRUE(std::holds_alternative<conv::link::ParsedUrl>(pa) && std::holds_alternative<conv::link::ParsedUrl>(pb));
        EXPECT_EQ(conv::out::same_scheme_and_host(c.a, std::get<conv::link::ParsedUrl>(pa), c.b,
                                                  std::get<conv::link::ParsedUrl>(pb)),
                  c.same)
            << c.a << " / " << c.b;
    }
    // Spans that do not lie in the text read as empty parts instead of reading past it.
    conv::link::ParsedUrl wild;
    wild.start.fill(0xFFFF);
    wild.length.fill(3);
    const auto empty = std::get<conv::link::ParsedUrl>(conv::link::parse_url(""));
    // Every span lies past the two-byte text, so each side reads as empty and equals the parts of
    // the empty URL.
    EXPECT_TRUE(conv::out::same_scheme_and_host("ab", wild, "", empty));
}

// The table written as section 5 and read back as the page's links: text
// offsets, clickable images, external keys and unknown maps as written.
TEST(LinkTable, ReadBackAsThePageLinks) {
    namespace page = qr::read::page;
    std::vector<std::uint32_t> keys;
    // Forty keys 1000, 1008, …, 1312, where key 1000 + 8j is map j.
    for (std::uint32_t j = 0; j < 40; ++j) keys.push_back(1000 + 8 * j);

    struct Want {
        std::uint32_t start, end;
        std::uint32_t value;
        std::optional<std::uint16_t> image;
    };
    std::vector<LinkRecord> links;
    std::vector<Want> want;
    const std::uint32_t n = 1500;  // two table records
    // i % 5 picks the case: a place link, an external key, a reference to map i % 40, a reference
    // to key 999 that no map has, or a bookmark plus an empty place link that give no row. So 1200
    // of the 1500 iterations give rows.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = 10 * i;
        switch (i % 5) {
        case 0:
            links.push_back(place(at, at + 4, 3 * i));
            want.push_back({at, at + 4, 3 * i, std::nullopt});
            break;
        case 1:
            links.push_back(external(at, at + 3, i));
            want.push_back({at, at + 3, 0x40000000 | i, std::nullopt});
            break;
        case 2: {
            const std::uint32_t j = i % 40;
            links.push_back(map_reference(at, keys[j]));
            want.push_back({at, at + 1, 0x7FF10000 + j, static_cast<std::uint16_t>(j)});
            break;
        }
        case 3:
            links.push_back(map_reference(at, 999));
            want.push_back({at, at + 1, kNone, std::nullopt});
            break;
        default:
            links.push_back(bookmark(i, 5));
            // With no extent it gives no row, so its kNone target is never refused.
            links.push_back(place(at, at, kNone));
            break;
        }
    }
    const auto rows = conv::out::link_table(links, keys);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), want.size());

    testsupport::PageDoc d;
    // The text reaches past every row's end, the largest being 14981.
    d.text.assign(10 * n + 10, 'x');
    d.db.add_section(5, zuvu::pair_tables(1, *rows, zuvu::kRunKeys));
    const auto doc = d.open();
    ASSERT_TRUE(doc) << d.open_error;
    const auto built = page::build_page(doc, 0);
    ASSERT_TRUE(built.ok()) << built.error().fmt();
    EXPECT_TRUE(built->anomalies.empty());
    ASSERT_EQ(built->links.size(), want.size());
    std::vector<page::SpecialLink> specials;
    for (std::size_t k = 0; k < want.size(); ++k) {
        const page::PageLink& got = built->links[k];
        const Want& w = want[k];
        EXPECT_EQ(got.start, w.start) << k;
        EXPECT_EQ(got.end, w.end) << k;
        // Targets below 0x40000000 read back as text offsets. External keys, map numbers and
        // unknown maps read back as unresolved values.
        if (w.value < 0x40000000) {
            ASSERT_TRUE(got.target.offset()) << k;
            EXPECT_EQ(got.target.offset()->offset, w.value) << k;
        } else {
            // The document has no link names. A packed column may keep 31 bits: an
            // unknown map's target reads back as 0x7FFFFFFF, unresolved all the same.
            ASSERT_TRUE(got.target.unresolved()) << k;
            EXPECT_EQ(got.target.unresolved()->value & 0x7FFFFFFF, w.value & 0x7FFFFFFF) << k;
        }
        // Only references to known maps become special links, indexed by their place among the
        // page's links and carrying the map number.
        if (w.image) specials.push_back({static_cast<std::uint32_t>(k), {page::SpecialTarget::ClickableImage{*w.image}}});
    }
    EXPECT_EQ(built->special_links, specials);
}

}  // namespace
