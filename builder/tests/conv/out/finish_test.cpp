// The final flush on documents built with the Converter's own operations:
// links resolved to pages, anchors and external documents, the links left
// without target listed on their page, and the whole read back through the
// document reader (link targets, link names, bookmarks, the listing's text).
#include "conv/link_names.h"
#include "conv/out/context.h"
#include "conv/out/sections.h"
#include "conv/out/steps.h"
#include "css/builder.h"
#include "read/link_names.h"
#include "read/bookmarks.h"
#include "read/names.h"
#include "read/page.h"
#include "read/text_cache.h"
#include "zuvu/zuvu.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "palmdb.h"
#include "read/doc.h"

namespace {

using css::builder::Converter;
using css::builder::kNone;
using css::builder::LinkRecord;
using Bytes = std::vector<std::uint8_t>;
namespace rd = qr::read;

// The heading handed to finish; the listing page starts with it, and the first unresolved link
// resolves to its start. It is 18 bytes long, so the first listed line begins 18 bytes into the
// listing.
constexpr std::string_view kHeading = "Unresolved links:\n";
constexpr std::uint32_t kWindows1252 = 2252;

// The refusal finish is expected to return for most malformed states in the Refusals cases; errors
// are compared by equality, so both the label and the text must match.
const store::WriterError kGeneral =
    store::WriterError::refusal(std::string(css::builder::kFinishLabel), std::string(css::builder::kFinishGeneral));

// Used only in failure messages: empty on success, otherwise the refusal's text, or "status" when
// the error carries a status code instead.
std::string refusal_text(const store::Result<void>& r) {
    if (r) return "";
    return r.error().is_refusal() ? r.error().refusal().text : "status";
}

// A conversion written page by page the way the page converters write it.
class Conversion {
public:
    // Every Conversion starts with the kFirstPageChoosesCharset flag set and site_length as the
    // site form, so each test's Converter is configured alike before any page is opened.
    Conversion() {
        c.flags_a |= css::builder::kFirstPageChoosesCharset;
        c.set_site_form(&conv::out::site_length);
    }

    // Opens the page of `url`, registering it first when no link did.
    void page(std::string_view url) {
        // The outer result fails only on error; an empty inner value means no earlier link
        // registered this name, and only then is it added, so a page that was linked to before
        // being opened reuses the name the link made.
        auto found = c.find_name(url);
        ASSERT_TRUE(found);
        if (!*found) {
            ASSERT_EQ(c.add_name(url, {}).status, 0);
        }
        ASSERT_EQ(c.start_page(url, kWindows1252), 0);
    }
    // Text at the end of the page; where it starts.
    std::uint32_t text(std::string_view s) {
        // Returns the offset before appending, which is where the shown text begins: with 7 bytes
        // already on the page, the next text starts at 7.
        const auto at = static_cast<std::uint32_t>(c.page_text.size());
        c.append_text(Bytes(s.begin(), s.end()));
        return at;
    }
    std::uint32_t anchor(std::string_view name) {
        // The offset is taken before the anchor is added; links naming this fragment are expected
        // to resolve to exactly this spot.
        const std::uint32_t at = static_cast<std::uint32_t>(c.page_text.size());
        EXPECT_EQ(c.add_anchor_name(name).status, 0);
        return at;
    }
    // A link over `shown`; its index in the link list.
    std::uint32_t link(std::string_view target, std::optional<std::string_view> fragment, std::string_view shown,
                       std::uint32_t document = kNone) {
        // link_filter only makes the link pending; its record's start is set here to the shown
        // text's offset. The record reaches c.links on the next flush, which is why the Refusals
        // cases call flush_pending before editing c.links[0].
        EXPECT_EQ(c.link_filter(target, true, fragment, document), 0) << target;
        c.pending.record.start = text(shown);
        return c.pending.marker / css::builder::kLinkRecordSize;
    }
    // A bookmark, as the bookmark file leaves it: a link outside the text and its entry.
    std::uint32_t bookmark(std::string_view target, std::string_view title) {
        // The bookmark's index is the count of bookmarks so far; its link record is given a start
        // of 16 per index and an end outside the text, and its title is appended to bookmark_text
        // with a kNone target that finish fills in.
        const auto index = static_cast<std::uint32_t>(c.bookmarks.size());
        const auto link = c.add_image_link(target, {});
        EXPECT_TRUE(link);
        LinkRecord& r = c.links[*link / css::builder::kLinkRecordSize];
        r.fragment = kNone;  // a bookmark without fragment has no item
        r.start = 16 * index;
        r.end = css::builder::outside_text_end(css::builder::LinkKind::Bookmark);
        const auto at = static_cast<std::uint32_t>(c.bookmark_text.size());
        c.bookmark_text.insert(c.bookmark_text.end(), title.begin(), title.end());
        c.bookmarks.push_back({at, static_cast<std::uint32_t>(title.size()), kNone});
        return *link / css::builder::kLinkRecordSize;
    }

    // The open page's map names, each bound to a map's table offset, as the
    // page's maps leave them.
    void map_names(const std::vector<std::pair<std::string, std::uint32_t>>& names) {
        // Each call adds a new anchor set whose handle is the set count, so the first set gets
        // handle 1; the page's map_count counts names including repeats, so two "nav" entries
        // count twice.
        c.anchor_sets.emplace_back();
        for (const auto& [name, offset] : names) c.anchor_sets.back().entries.emplace_back(name, offset);
        c.map_set_handle = static_cast<std::uint32_t>(c.anchor_sets.size());
        c.page.map_handle = c.map_set_handle;
        c.page.map_count = static_cast<std::uint32_t>(names.size());
    }
    // Stored maps are appended in the given order; image links that resolve to a map's table
    // offset raise that map's use_count.
    void stored_maps(std::initializer_list<std::uint32_t> offsets) {
        for (std::uint32_t o : offsets) {
            css::builder::ImageMap m;
            m.table_offset = o;
            c.image_maps.push_back(m);
        }
    }

    // Left public so each test can read and edit the Converter's fields directly.
    Converter c;
};

// The document the section building and the writer make of the finished
// Converter, opened by the reader. The building takes the page text.
std::shared_ptr<const rd::doc::Document> written(Converter& c) {
    // Builds the document in the writer's order: link names from the registry, bookmark names,
    // sections from the page text, assembly with a fixed date, then a database the reader
    // classifies. Any failure records an expectation and returns nullptr.
    std::vector<Bytes> names;
    // Only a Converter with an external registry gets link-name records; without one an empty list
    // is passed to the assembler.
    if (c.externals) {
        const auto form = conv::link_names::from_registry(*c.externals);
        auto made = conv::link_names::write_link_names(&form);
        EXPECT_TRUE(made);
        if (!made) return nullptr;
        names = std::move(*made);
    }
    auto marks = css::builder::write_bookmark_names(c);
    auto sections = conv::out::build_sections(c, 0, conv::out::ConversionSettings{}.image_word());
    EXPECT_TRUE(sections) << (sections                           ? ""
                              : sections.error().is_refusal() ? sections.error().refusal().text
                                                              : "status");
    if (!sections) return nullptr;
    zuvu::AssemblyOptions options;
    options.charset = c.charset;
    // A fixed date keeps the assembled bytes independent of the clock.
    auto assembled =
        zuvu::assemble(sections->input, options, docdate::pack({2026, 12, 15, 14, 0, 0}), std::move(names), {});
    EXPECT_TRUE(assembled);
    if (!assembled) return nullptr;
    std::vector<Bytes> records = std::move(assembled->records);
    // The written bookmark names take the place of the assembled list's last record instead of
    // being appended.
    if (marks) records.back() = std::move(*marks);

    // The records are wrapped as a database with fixed name, type and creator so the reader can
    // classify it.
    testsupport::PalmDb db;
    db.name = "finished";
    db.type = "ZUvu";
    db.creator = "RidI";
    db.records = records;
    auto opened = rd::doc::classify_document(db.build());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().fmt());
    if (!opened) return nullptr;
    return std::move(opened.value());
}

std::string text_of(const rd::doc::Document& doc, std::uint32_t start, std::uint32_t end) {
    std::string out;
    const auto r = rd::page::text_blocks(doc, start, end, out);
    EXPECT_TRUE(r);
    return out;
}

// The links of page `page` by their start: the text offset each leads to.
std::map<std::uint32_t, rd::names::LinkRef> links_of(const std::shared_ptr<const rd::doc::Document>& doc,
                                                     std::uint32_t page) {
    // Maps each link on the page by its start offset to its target; a page the reader flags with
    // any anomaly fails the test.
    std::map<std::uint32_t, rd::names::LinkRef> out;
    const auto built = rd::page::build_page(doc, page);
    EXPECT_TRUE(built) << (built ? "" : built.error().fmt());
    if (!built) return out;
    EXPECT_TRUE(built->anomalies.empty());
    for (const auto& l : built->links) out.emplace(l.start, l.target);
    return out;
}

// Empty when no link starts there or when the link's target is not a text offset, such as a link
// into another document.
std::optional<std::uint32_t> offset_of(const std::map<std::uint32_t, rd::names::LinkRef>& links,
                                       std::uint32_t start) {
    const auto hit = links.find(start);
    if (hit == links.end() || !hit->second.offset()) return std::nullopt;
    return hit->second.offset()->offset;
}

// Two pages: links on a.html to a page, an anchor, a missing anchor, a missing page with and
// without fragment, and a map name on a page without maps; b.html also carries one good and one
// broken bookmark.
TEST(Finish, ResolvesListsAndReadsBack) {
    Conversion w;
    w.page("a.html");
    w.text("Links: ");
    const std::uint32_t to_page = w.link("b.html", std::nullopt, "page b");
    const std::uint32_t to_anchor = w.link("b.html", "sec", "section");
    // An anchor b.html lacks still finds its page: it resolves to b.html's start rather than being
    // listed.
    const std::uint32_t to_missing_anchor = w.link("b.html", "nowhere", "nowhere");
    const std::uint32_t lost = w.link("gone.html", std::nullopt, "gone");
    const std::uint32_t lost_top = w.link("gone.html", "top", "gone top");
    w.text(" and a picture");
    // A map reference on a page with no maps cannot resolve and is listed with its fragment, as
    // "a.html#nomap".
    const auto map_ref = w.c.add_image_link("a.html", "nomap");  // the page has no maps
    ASSERT_TRUE(map_ref);
    w.text(".\n");
    w.page("b.html");
    const std::uint32_t b_start = w.text("Page B\n");
    const std::uint32_t sec = w.anchor("sec");
    w.text("The section.\n");
    const std::uint32_t kept = w.bookmark("b.html", "B");
    const std::uint32_t dropped = w.bookmark("missing.html", "M");

    // finish is expected to add one page, the listing, after the two converted ones.
    const std::size_t pages_before = 2;
    // The message calls finish a second time, but only when the first call failed.
    ASSERT_TRUE(w.c.finish(kHeading)) << refusal_text(w.c.finish(kHeading));
    const Converter& c = w.c;
    ASSERT_EQ(c.pages.size(), pages_before + 1);

    // The listing: the heading, then one line per link in link-list order.
    const std::uint32_t listing = c.pages.back().text_start;
    // Lines follow link-list order: the two gone.html links, the map reference, then the broken
    // bookmark; a link without fragment is listed as its bare address, and the kept bookmark
    // resolved so it is not listed.
    const std::string lines[] = {"gone.html\n", "gone.html#top\n", "a.html#nomap\n", "missing.html\n"};
    std::string want = std::string(kHeading);
    std::vector<std::uint32_t> line_starts;
    for (const std::string& l : lines) {
        // Each line's start is the listing start plus the text so far: the first is listing+18,
        // and after "gone.html\n" the second is listing+28.
        line_starts.push_back(listing + static_cast<std::uint32_t>(want.size()));
        want += l;
    }
    EXPECT_EQ(std::string(c.page_text.begin() + listing, c.page_text.end()), want);
    EXPECT_EQ(c.pages.back().text_end, c.page_text.size());

    EXPECT_EQ(c.links[to_page].resolved, b_start);
    EXPECT_EQ(c.links[to_anchor].resolved, sec);
    EXPECT_EQ(c.links[to_missing_anchor].resolved, b_start);
    // Only the first listed link leads to the heading; each later one leads to the start of its
    // own line.
    EXPECT_EQ(c.links[lost].resolved, listing) << "the first listed link leads to the heading";
    EXPECT_EQ(c.links[lost_top].resolved, line_starts[1]);
    EXPECT_EQ(c.links[*map_ref / 28].resolved, line_starts[2]);
    EXPECT_EQ(c.links[dropped].resolved, line_starts[3]);
    // Bookmark entries get the same targets as their link records: the kept one its page start,
    // the broken one its listing line.
    EXPECT_EQ(c.bookmarks[0].target, b_start);
    EXPECT_EQ(c.bookmarks[1].target, line_starts[3]);
    EXPECT_EQ(c.links[kept].resolved, b_start);

    // The open runs are closed; the listing's styles were pushed and popped.
    EXPECT_TRUE(c.style_stack.empty());
    EXPECT_EQ(c.page.open_page, kNone);

    const auto end = static_cast<std::uint32_t>(c.page_text.size());
    const auto doc = written(w.c);
    ASSERT_TRUE(doc);
    // The listing is the third page and runs from its start to the end of the text.
    EXPECT_EQ(doc->page_range(2), std::make_pair(listing, end));
    EXPECT_EQ(text_of(*doc, listing, end), want);
    // Reads page 0 back and checks the five text links by their starts; the map reference has no
    // text start and is left out.
    const auto links = links_of(doc, 0);
    const std::pair<std::uint32_t, std::uint32_t> expect[] = {
        {to_page, b_start}, {to_anchor, sec}, {to_missing_anchor, b_start}, {lost, listing}, {lost_top, line_starts[1]}};
    for (const auto& [index, target] : expect) EXPECT_EQ(offset_of(links, c.links[index].start), target) << index;
    const auto& marks = rd::names::bookmarks(*doc);
    ASSERT_TRUE(marks.ok()) << marks.error().fmt();
    // Bookmarks come back in entry order with their titles and finished targets.
    EXPECT_EQ(*marks, (std::vector<rd::names::DocumentBookmark>{{"B", b_start}, {"M", line_starts[3]}}));
}

// References from pictures to the maps of their page: a stored map's table
// offset, counted as one more use; a name without map stays unresolved.
TEST(Finish, MapReferences) {
    Conversion w;
    // Three maps are stored at table offsets 0, 40 and 100, before any page is opened.
    w.stored_maps({0, 40, 100});
    w.page("a.html");
    // "nav" is bound twice, to 40 and then 100; "unstored" is bound to kNone, so no stored map
    // backs it.
    w.map_names({{"nav", 40}, {"unstored", kNone}, {"side", 0}, {"nav", 100}});
    w.text("pictures");
    const auto ref = [&](std::string_view name) {
        const auto l = w.c.add_image_link("a.html", name);
        EXPECT_TRUE(l);
        return *l / css::builder::kLinkRecordSize;
    };
    const std::uint32_t nav = ref("nav"), side = ref("side"), nav_again = ref("nav"), missing = ref("missing"),
                        unstored = ref("unstored");
    w.page("b.html");  // a page without maps
    w.text("more");
    // b.html has no maps, so "nav" there stays unresolved although a.html has a map of that name:
    // map names are looked up on the link's own page.
    const auto other = w.c.add_image_link("b.html", "nav");
    ASSERT_TRUE(other);

    ASSERT_TRUE(w.c.finish(kHeading));
    const Converter& c = w.c;
    EXPECT_EQ(c.links[nav].resolved, 40u) << "the first entry of a name";
    EXPECT_EQ(c.links[nav_again].resolved, 40u);
    EXPECT_EQ(c.links[side].resolved, 0u);
    // The map at 0 is used once by "side", the map at 40 twice by both "nav" references, and the
    // map at 100 never, since only the first "nav" entry counts.
    EXPECT_EQ(c.image_maps[0].use_count, 1u);
    EXPECT_EQ(c.image_maps[1].use_count, 2u);
    EXPECT_EQ(c.image_maps[2].use_count, 0u);
    // Listed like any link without target.
    const std::uint32_t listing = c.pages.back().text_start;
    EXPECT_EQ(std::string(c.page_text.begin() + listing, c.page_text.end()),
              std::string(kHeading) + "a.html#missing\na.html#unstored\nb.html#nav\n");
    // The first listed link leads to the heading, the later ones to their lines further on, in
    // link order.
    EXPECT_EQ(c.links[missing].resolved, listing);
    EXPECT_GT(c.links[unstored].resolved, listing);
    EXPECT_GT(c.links[*other / css::builder::kLinkRecordSize].resolved, c.links[unstored].resolved);
}

// Without unresolved links finish adds no page and leaves the text alone, yet still registers the
// listing's name, and closes the page.
TEST(Finish, NoLinksRegisterTheNameWithoutAPage) {
    Conversion w;
    w.page("a.txt");
    w.text("plain text\n");
    const Bytes text_before = w.c.page_text;
    ASSERT_TRUE(w.c.finish(kHeading));
    EXPECT_EQ(w.c.pages.size(), 1u);
    EXPECT_EQ(w.c.page_text, text_before);
    const auto name = w.c.find_name(css::builder::kUnresolvedLinksName);
    ASSERT_TRUE(name);
    EXPECT_TRUE(*name);
    EXPECT_EQ(w.c.page.open_page, kNone);
    EXPECT_EQ(w.c.page.name, kNone);
    const auto doc = written(w.c);
    ASSERT_TRUE(doc);
    // The written document holds only the one converted page; there is no page 1.
    EXPECT_EQ(doc->page_range(0), std::make_pair(0u, static_cast<std::uint32_t>(text_before.size())));
    EXPECT_FALSE(doc->page_range(1));
}

// With no heading, finish writes no listing, leaves the link's target as kNone and registers no
// listing name.
TEST(Finish, WithoutHeadingLinksStayUnresolved) {
    Conversion w;
    w.page("a.html");
    const std::uint32_t lost = w.link("gone.html", std::nullopt, "gone");
    ASSERT_TRUE(w.c.finish(std::nullopt));
    EXPECT_EQ(w.c.links[lost].resolved, kNone);
    EXPECT_EQ(w.c.pages.size(), 1u);
    EXPECT_FALSE(w.c.find_name(css::builder::kUnresolvedLinksName).value());
}

TEST(Finish, UnresolvedLinesInUtf8) {
    Conversion w;
    w.page("a.html");
    // With this charset the listed line is written with each 0xE9 byte of the target and fragment
    // as the two bytes C3 A9.
    w.c.charset = 106;
    const std::uint32_t lost = w.link("caf\xE9.html", "\xE9t\xE9", "x");
    ASSERT_TRUE(w.c.finish(kHeading));
    const std::uint32_t listing = w.c.pages.back().text_start;
    EXPECT_EQ(w.c.links[lost].resolved, listing);
    EXPECT_EQ(std::string(w.c.page_text.begin() + listing, w.c.page_text.end()),
              std::string(kHeading) + "caf\xC3\xA9.html#\xC3\xA9t\xC3\xA9\n");
}

// Each case builds a fresh Conversion into a malformed state; finish must fail with exactly the
// given error.
TEST(Finish, Refusals) {
    struct Case {
        const char* name;
        std::function<void(Conversion&)> build;
        std::optional<std::string_view> heading;
        store::WriterError want;
    };
    const auto x = [](std::string_view text) {
        return store::WriterError::refusal(std::string(css::builder::kFinishLabel), std::string(text));
    };
    const std::string reason_x =
        "an external-document name without the registry, a name key shorter than its 10 bytes or longer than 2048 "
        "bytes, or a link record or fragment that cannot be read";
    const std::string reason_k = "a target page or anchor of an ExternalDocuments link has a key longer than 512 bytes";
    const std::vector<Case> cases = {
        {"a page named Unresolved Links",
         [](Conversion& w) { w.page("Unresolved Links"); },
         kHeading, kGeneral},
        {"a link chain through a record that is not one",
         [](Conversion& w) {
             w.page("a.html");
             w.link("a.html", std::nullopt, "self");
             w.c.flush_pending();
             // Only one link record exists, so a previous index of 5 points at no record.
             w.c.links[0].previous = 5;
         },
         std::nullopt, kGeneral},
        {"a link chain that comes back on itself",
         [](Conversion& w) {
             w.page("a.html");
             w.link("a.html", std::nullopt, "self");
             w.c.flush_pending();
             // The only record's previous index points to itself, so following the chain would
             // never end.
             w.c.links[0].previous = 0;
         },
         std::nullopt, kGeneral},
        {"a map name bound to an offset no stored map has",
         [](Conversion& w) {
             w.page("a.html");
             // No maps are stored in this case, so no map has table offset 96.
             w.map_names({{"nav", 96}});
             w.text("x");
             ASSERT_TRUE(w.c.add_image_link("a.html", "nav"));
         },
         std::nullopt, kGeneral},
        {"a page word that names no page record",
         [](Conversion& w) {
             w.page("a.html");
             w.link("b.html", std::nullopt, "b");
             w.c.flush_pending();
             // Overwrites the page word of the name the link to b.html registered, so it names no
             // page record.
             w.c.names[1].page = 72 * 7;
         },
         std::nullopt, kGeneral},
        {"a fragment item past the record stream",
         [](Conversion& w) {
             w.page("a.html");
             w.anchor("top");
             w.link("a.html", "top", "self");
             w.c.flush_pending();
             // Sets the fragment item one short of the record stream's size, which finish refuses.
             w.c.links[0].fragment = static_cast<std::uint32_t>(w.c.record_stream.size()) - 1;
         },
         std::nullopt, kGeneral},
        {"a bookmark whose entry is not there",
         [](Conversion& w) {
             w.page("a.html");
             w.bookmark("a.html", "A");
             // The bookmark's link record stays while its entry is removed, so the link has no
             // entry to fill.
             w.c.bookmarks.clear();
         },
         std::nullopt, kGeneral},
        {"an external-document name without the registry",
         [](Conversion& w) {
             w.page("a.html");
             // Document 0 is named but no registry exists, which gives the x refusal.
             w.link("p.html", std::nullopt, "p", 0);
         },
         std::nullopt, x(reason_x)},
        {"an external target key over 512 bytes",
         [](Conversion& w) {
             w.c.externals.emplace().add_document({"d", "D", "", 0});
             w.page("a.html");
             // A 513-byte target key exceeds the 512-byte limit reason_k names.
             w.link(std::string(513, 'p'), std::nullopt, "p", 0);
         },
         std::nullopt, x(reason_k)},
        {"an external anchor over 512 bytes",
         [](Conversion& w) {
             w.c.externals.emplace().add_document({"d", "D", "", 0});
             w.page("a.html");
             w.link("p.html#" + std::string(513, 'a'), std::nullopt, "p", 0);
         },
         std::nullopt, x(reason_k)},
        {"an external document past the registry",
         [](Conversion& w) {
             w.c.externals.emplace().add_document({"d", "D", "", 0});
             w.page("a.html");
             // Document index 1 is past a one-document registry; this fails with a status, not a
             // refusal.
             w.link("p.html", std::nullopt, "p", 1);
         },
         std::nullopt, store::WriterError::status(0x85030001)},
    };
    for (const Case& k : cases) {
        Conversion w;
        k.build(w);
        const auto r = w.c.finish(k.heading);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), k.want) << k.name;
    }
}

// A link into another document and the (document, page, anchor) it must reach.
struct Want {
    std::uint32_t link;
    std::string document, page, anchor;
};

// Every wanted link must be found among the reader's links by its start and be named; an ASSERT
// stops the check at the first that is not.
template <class Links>
void expect_named_links(const Converter& c, const Links& links, const std::vector<Want>& want) {
    for (const Want& x : want) {
        const auto hit = links.find(c.links[x.link].start);
        ASSERT_NE(hit, links.end()) << x.link;
        ASSERT_TRUE(hit->second.named()) << x.link;
        const auto& name = hit->second.named()->name;
        EXPECT_EQ(*name.document, x.document) << x.link;
        EXPECT_EQ(*name.page, x.page) << x.link;
        EXPECT_EQ(*name.anchor, x.anchor) << x.link;
    }
}

// Links into other documents: each reaches its own (document, page, anchor)
// through the link names the registry gives the writer.
TEST(Finish, ExternalLinksReachTheirNamesThroughTheReader) {
    Conversion w;
    auto& reg = w.c.externals.emplace();
    reg.add_document({"other.vzr", "Other", "", 0});
    // "Third/" is registered with its slash, so the prefix match includes it.
    reg.add_document({"third.vzr", "Third/", "", 0});
    reg.add_document({"unused.vzr", "Unused", "", 0});
    w.page("a.html");
    w.text("Outside: ");
    std::vector<Want> want;
    // The href rewriting's part: the prefix chooses the document, the rest is the target.
    const auto external = [&](std::string_view url, std::string doc, std::string page, std::string anchor) {
        // The registry picks the document by prefix; the link's target is the rest of the URL
        // after the matched position.
        const auto match = reg.match_prefix(url);
        ASSERT_TRUE(match) << url;
        const std::uint32_t l = w.link(url.substr(match->position), std::nullopt, "[link] ", match->document);
        want.push_back({l, std::move(doc), std::move(page), std::move(anchor)});
    };
    // The second document is linked first, so it is numbered first.
    external("Third/x.html#a", "third.vzr", "x.html", "a");
    external("Other/Chap1.html", "other.vzr", "Chap1.html", "");
    // A leading "./" still matches Other, and "CHAP1" reaches Chap1.html while the anchor keeps
    // its case, so "Sec" and "sec" stay different targets.
    external("./Other/Chap1.html#Sec", "other.vzr", "Chap1.html", "Sec");
    external("Other/CHAP1.html#sec", "other.vzr", "Chap1.html", "sec");
    external("Other/Chap2.html#end", "other.vzr", "Chap2.html", "end");
    external("Other/Chap1.html#Sec", "other.vzr", "Chap1.html", "Sec");
    w.text("\n");

    ASSERT_TRUE(w.c.finish(kHeading));
    // All external links resolve, so no listing page is added.
    EXPECT_EQ(w.c.pages.size(), 1u) << "every link found its target";
    for (const Want& x : want) {
        const LinkRecord& r = w.c.links[x.link];
        // External links keep no page target; each carries the same fragment word.
        EXPECT_EQ(r.target, kNone);
        EXPECT_EQ(r.fragment, 0x50000u);
    }
    // The same target, the same key.
    EXPECT_EQ(w.c.links[want[2].link].resolved, w.c.links[want[5].link].resolved);
    // The first external target seen gets key 0.
    EXPECT_EQ(w.c.links[want[0].link].resolved, 0u);

    const auto doc = written(w.c);
    ASSERT_TRUE(doc);
    const auto& table = rd::names::read_link_names(*doc);
    EXPECT_TRUE(table.errors.empty());
    const auto links = links_of(doc, 0);
    ASSERT_EQ(links.size(), want.size());
    expect_named_links(w.c, links, want);
}

// Links without target become links into documents made for their sites.
TEST(Finish, ExternalModeSendsUnresolvedLinksToTheirSites) {
    // Runs once without and once with a heading.
    for (const std::optional<std::string_view> heading : {std::optional<std::string_view>{}, std::optional(kHeading)}) {
        SCOPED_TRACE(heading ? "with a heading" : "without a heading");
        Conversion w;
        w.c.link_flags |= css::builder::kUnresolvedToExternal;
        w.page("a.html");
        // Each unresolved link's site becomes a document named by scheme, user, host and port with
        // a trailing slash; the path becomes its page and the fragment its anchor.
        const std::vector<Want> want = {
            {w.link("http://host.example/dir/page.html", "frag", "one "), "http://host.example/", "dir/page.html",
             "frag"},
            {w.link("http://host.example/other.html", std::nullopt, "two "), "http://host.example/", "other.html", ""},
            {w.link("ftp://user@files.example:21/f.txt", std::nullopt, "three "), "ftp://user@files.example:21/",
             "f.txt", ""},
        };
        w.text("\n");
        const auto listing = static_cast<std::uint32_t>(w.c.page_text.size());
        ASSERT_TRUE(w.c.finish(heading));
        ASSERT_TRUE(w.c.externals);
        // Two distinct sites among the three links give two registry documents.
        EXPECT_EQ(w.c.externals->documents.size(), 2u);
        if (heading) {
            // The lines are still written, without the heading or its styles.
            ASSERT_EQ(w.c.pages.size(), 2u);
            EXPECT_EQ(std::string(w.c.page_text.begin() + listing, w.c.page_text.end()),
                      "http://host.example/dir/page.html#frag\nhttp://host.example/other.html\n"
                      "ftp://user@files.example:21/f.txt\n");
            // The listing here adds no styles: only one text style is present after finish.
            EXPECT_EQ(w.c.text_styles.size(), 1u);
        } else {
            EXPECT_EQ(w.c.pages.size(), 1u) << "no listing without a heading";
        }

        const auto doc = written(w.c);
        ASSERT_TRUE(doc);
        const auto links = links_of(doc, 0);
        expect_named_links(w.c, links, want);
    }
}

// Two conversions of the same pages give the same bytes, whatever each
// map's random keys.
TEST(Finish, TwoConvertersGiveTheSameResult) {
    // Each run makes 120 links over repeated pages, anchors and lost names with fragments, so many
    // targets repeat; both runs must give identical page text and link records byte for byte.
    const auto run = [] {
        Conversion w;
        auto& reg = w.c.externals.emplace();
        reg.add_document({"d", "D", "", 0});
        w.page("a.html");
        // Appended piece by piece: GCC 12 warns wrongly on `"literal" + std::string`.
        const auto name = [](std::string_view head, int n, std::string_view tail) {
            std::string s(head);
            s += std::to_string(n);
            s += tail;
            return s;
        };
        for (int i = 0; i < 40; ++i) {
            w.link(name("p", i % 7, ".html"), std::nullopt, "x", 0);
            w.link(name("p", i % 5, ".html#a") + std::to_string(i % 3), std::nullopt, "y", 0);
            w.link(name("lost", i % 4, ".html"), name("f", i % 2, ""), "z");
        }
        EXPECT_TRUE(w.c.finish(kHeading));
        Bytes links(reinterpret_cast<const std::uint8_t*>(w.c.links.data()),
                    reinterpret_cast<const std::uint8_t*>(w.c.links.data() + w.c.links.size()));
        return std::make_pair(w.c.page_text, links);
    };
    EXPECT_EQ(run(), run());
}

}  // namespace

namespace {

// The driver's converter keeps the settings' external documents in the
// registry, and writes their link names from it.
TEST(Finish, DriverStepsKeepTheExternalDocuments) {
    conv::out::ConverterRun steps;
    // Opens the driver's steps with default settings; before any external document, the link names
    // are an empty list.
    ASSERT_TRUE(steps.open({}));
    auto none = steps.write_link_names();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(steps.add_external_document({"other.vzr", "Other", "third", 0}));
    ASSERT_TRUE(steps.add_external_document({"more.vzr", "More", "", 0x20000}));
    // The registry lives in the converter the driver's context holds, with each document's fields
    // as given.
    css::builder::Converter& c = steps.context()->converter;
    ASSERT_TRUE(c.externals);
    ASSERT_EQ(c.externals->documents.size(), 2u);
    EXPECT_EQ(c.externals->documents[0].third, "third");
    EXPECT_EQ(c.externals->documents[1].options, 0x20000u);

    ASSERT_EQ(c.add_name("a.html", {}).status, 0);
    ASSERT_EQ(c.start_page("a.html", kWindows1252), 0);
    // Document index 1 is the second one added, "more.vzr"; the link names it before finish
    // through the driver.
    ASSERT_EQ(c.link_filter("p.html#x", true, std::nullopt, 1), 0);
    c.append_text(Bytes{'l'});
    ASSERT_TRUE(steps.finish(kHeading));
    const auto names = steps.write_link_names();
    ASSERT_TRUE(names);
    // After finish the one external link gives a list of one link-names record.
    EXPECT_EQ(names->size(), 1u);
}

}  // namespace
