// Names of pages and link targets, pages, links, and what random sequences of
// them keep: every name's chain of links, pages tiling the text, offsets that
// are index times size, and the same bytes from two Converters.
#include "conv/out/context.h"
#include "css/builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace css::builder;

// Turns text into the byte vector that append_text takes; the tests use it only for page text.
std::vector<std::uint8_t> v(std::string_view s) { return {s.begin(), s.end()}; }

// A Converter as the driver sets it up: file URLs by their canonical key, the first page choosing the set.
Converter converter() {
    Converter c;
    // With this key function, file URLs that differ only in letter case share one key, as the
    // first test checks with A.HTM and a.htm, while other schemes keep their bytes.
    c.set_key_form(&conv::out::name_key);
    c.flags_a |= kFirstPageChoosesCharset;
    return c;
}

// Registers a name with the given depth and returns its index. A failed registration is reported
// with the name and yields kNone, so the caller's later checks fail instead of indexing past the
// lists.
std::uint32_t add(Converter& c, std::string_view name, std::uint32_t depth = 0) {
    NameEntry e;
    e.depth = depth;
    const Registered r = c.add_name(name, e);
    EXPECT_TRUE(r.index) << name;
    return r.index.value_or(kNone);
}

// Reads the item stored at offset in record_stream: a two-byte length, low byte first, then that
// many bytes. For "frag" the bytes are 4, 0 and then the four characters.
std::string item_at(const Converter& c, std::uint32_t offset) {
    const std::size_t n = c.record_stream[offset] | c.record_stream[offset + 1] << 8;
    return std::string(c.record_stream.begin() + offset + 2, c.record_stream.begin() + offset + 2 + n);
}

TEST(Names, KeysAndTheirLimits) {
    Converter c = converter();
    const std::uint32_t a = add(c, "file:///C%3A/Docs/A.HTM");
    // The key is the lowercased form used for lookups, name_spellings keeps the spelling as given,
    // and last_item points at the stored key.
    EXPECT_EQ(c.name_keys[a], "file:///c%3a/docs/a.htm");
    EXPECT_EQ(c.name_spellings[a], "file:///C%3A/Docs/A.HTM");
    EXPECT_EQ(item_at(c, c.last_item), "file:///c%3a/docs/a.htm");
    const std::size_t stream = c.record_stream.size();
    // The lowercase spelling hits the same key, so the existing index comes back with
    // STATUS_NAME_EXISTS and no second entry is made.
    const Registered again = c.add_name("file:///c%3a/docs/a.htm", NameEntry{});
    EXPECT_EQ(again.status, as_status(STATUS_NAME_EXISTS));
    EXPECT_EQ(again.index, a);
    EXPECT_EQ(c.record_stream.size(), stream);  // the item is taken back
    EXPECT_EQ(c.names_added, 1u);
    // Lookups go through the same key form, so any mix of case finds the file URL.
    EXPECT_EQ(*c.find_name("FILE:///C%3a/DOCS/a.htm"), a);
    EXPECT_FALSE(*c.find_name("http://h/A.HTM"));
    // The http URL is new and takes the next index, 1.
    EXPECT_EQ(add(c, "http://h/A.HTM"), 1u);
    EXPECT_FALSE(*c.find_name("http://h/a.htm"));  // other schemes keep their bytes

    // A file URL whose canonical form passes 2048 bytes has no key.
    const std::string long_url = "file:///" + std::string(700, ' ');
    // The URL is 708 bytes as written, below 2048, so only its canonical form crosses the limit;
    // the lookup and the add fail with the same status.
    EXPECT_EQ(c.find_name(long_url).error(), as_status(0x80000000u));
    EXPECT_EQ(c.add_name(long_url, NameEntry{}).status, as_status(0x80000000u));
    // Keys of 32000 bytes are kept, longer ones refused with nothing changed.
    EXPECT_EQ(c.add_name(std::string(kMaxKey, 'k'), NameEntry{}).status, 0);
    const std::size_t before = c.record_stream.size();
    const Registered too_long = c.add_name(std::string(kMaxKey + 1, 'k'), NameEntry{});
    EXPECT_EQ(too_long.status, as_status(STATUS_OUT_OF_RANGE));
    EXPECT_FALSE(too_long.index);
    EXPECT_EQ(c.record_stream.size(), before);
    // Three names: the file URL, the http URL and the kMaxKey key; neither refused name was added.
    EXPECT_EQ(c.names.size(), 3u);
}

TEST(Pages, StartAndFlush) {
    Converter c = converter();
    add(c, "a");
    add(c, "b");
    // "nowhere" was never registered, so the start fails.
    EXPECT_EQ(c.start_page("nowhere", 2251), as_status(STATUS_PAGE_UNKNOWN));
    EXPECT_EQ(c.charset, 2251u);  // the first page's set, even when it then fails
    // Clearing the set lets the next start choose it again as if it were the first page.
    c.charset = 0;
    ASSERT_EQ(c.start_page("a", 1252), 0);
    EXPECT_EQ(c.charset, 2252u);  // a set the document cannot take becomes windows-1252
    EXPECT_EQ(c.names[0].page, 0u);
    // Five bytes of text and one newline make page a's text run from 0 to 6.
    c.append_text(v("hello"));
    // The newline records one break, counted in break_count below.
    ASSERT_EQ(c.append_newline(4), 0);
    ASSERT_EQ(c.start_page("b", 106), 0);  // a later page's set is ignored
    EXPECT_EQ(c.charset, 2252u);
    // The second page record lies at 72, one page record after the first; a name's page field
    // holds that offset, not an index.
    EXPECT_EQ(c.names[1].page, 72u);
    // Starting a page while b is open fails, yet b is still flushed into pages.
    EXPECT_EQ(c.start_page("a", 0), as_status(STATUS_PAGE_STARTED));
    EXPECT_EQ(c.page.name, 0u);  // the register names it all the same
    ASSERT_EQ(c.pages.size(), 2u);  // "b" was flushed by the failed start
    const PageRecord& a = c.pages[0];
    EXPECT_EQ(a.name, 0u);
    EXPECT_EQ(a.canonical_name, 0u);
    EXPECT_EQ(a.text_start, 0u);
    // "hello" is five bytes and the newline one, so a ends at 6, where b begins.
    EXPECT_EQ(a.text_end, 6u);
    EXPECT_EQ(a.first_break, 0u);
    EXPECT_EQ(a.break_count, 1u);
    EXPECT_EQ(a.carried, kNone);
    // b's breaks start 12 bytes in, right after a's single break entry.
    EXPECT_EQ(c.pages[1].first_break, 12u);
    EXPECT_EQ(c.pages[1].text_start, 6u);

    // Nothing open and nothing pending: the registers are reset all the same.
    c.next_link_offset = 56;
    c.next_image_offset = 72;
    c.page.flags = 3;
    c.page.anchor_count = 4;
    c.flush_pending();
    EXPECT_EQ(c.pages.size(), 2u);
    EXPECT_EQ(c.page.first_link, 56u);
    EXPECT_EQ(c.page.first_image, 72u);
    // first_break keeps the break offset reached so far, 12, since no break was added for b.
    EXPECT_EQ(c.page.first_break, 12u);
    EXPECT_EQ(c.page.flags, 0u);
    EXPECT_EQ(c.page.anchor_count, 0u);
    EXPECT_EQ(c.page.open_page, kNone);
    EXPECT_EQ(c.page.name, kNone);
}

TEST(Links, ChainsAndDepths) {
    Converter c = converter();
    // p has depth 2, so names first reached from its page get depth 3.
    add(c, "p", 2);
    ASSERT_EQ(c.start_page("p", 0), 0);
    // Two links to one URL: one name, its chain of two.
    ASSERT_EQ(c.link_filter("t", true, std::nullopt, kNone), 0);
    // The start is set by hand; the end comes from the text length at the moment the link is
    // written.
    c.pending.record.start = 0;
    c.append_text(v("ab"));
    // The first link is written here with end 2, the length of "ab".
    ASSERT_EQ(c.link_filter("t", true, "frag", kNone), 0);  // writes the first one
    c.pending.record.start = 2;
    c.append_text(v("cd"));
    // Flushing writes the second link, with end 4 after "cd".
    c.flush_pending();
    ASSERT_EQ(c.links.size(), 2u);
    const NameEntry& t = c.names[1];
    EXPECT_EQ(t.depth, 3u);  // the linking page's depth + 1
    EXPECT_EQ(t.link_count, 2u);
    // 28 is the offset of the second link record, index 1 times the record size; two records later
    // give 56.
    EXPECT_EQ(t.latest_link, 28u);
    // The second record points back to the first at offset 0, and the first ends the chain with
    // kNone, so a walk from latest_link visits both.
    EXPECT_EQ(c.links[1].previous, 0u);
    EXPECT_EQ(c.links[0].previous, kNone);
    EXPECT_EQ(c.links[0].end, 2u);
    EXPECT_EQ(c.links[1].end, 4u);
    EXPECT_EQ(c.links[1].page, 0u);
    // A fragment is an offset into record_stream, read back with item_at; no fragment is kNone.
    EXPECT_EQ(item_at(c, c.links[1].fragment), "frag");
    EXPECT_EQ(c.links[0].fragment, kNone);
    EXPECT_EQ(c.pages[0].link_count, 2u);

    // A bookmark's target: depth 0. An empty target: the page's own name.
    add(c, "q");
    ASSERT_EQ(c.start_page("q", 0), 0);
    // Passed with false, the link creates mark at depth 0 rather than at the page's depth plus
    // one.
    ASSERT_EQ(c.link_filter("mark", false, std::nullopt, kNone), 0);
    EXPECT_EQ(c.names.back().depth, 0u);
    // The empty target resolves to the open page's name, index 2, which also counts the link.
    ASSERT_EQ(c.link_filter("", true, "top", kNone), 0);
    EXPECT_EQ(c.pending.record.target, 2u);
    EXPECT_EQ(c.names[2].link_count, 1u);
    // After the flush no page is open, so an empty target has nothing to resolve to.
    c.flush_pending();
    EXPECT_EQ(c.link_filter("", true, "top", kNone), as_status(STATUS_GENERIC));  // no page
}

TEST(Links, ExternalKeysAndFragments) {
    Converter c = converter();
    add(c, "p");
    ASSERT_EQ(c.start_page("p", 0), 0);
    // With a document number the target gets an external key: X, the number as eight hex digits
    // (11 gives 0000000B), a colon, and the URL without its fragment. The URL's own fragment x is
    // used in place of the argument.
    ASSERT_EQ(c.link_filter("news/index.html#x", true, "ignored", 11), 0);
    EXPECT_EQ(c.name_keys.back(), "X0000000B:news/index.html");
    EXPECT_EQ(c.names.back().flags, bits(NameFlag::External));
    EXPECT_EQ(c.names.back().page, 11u);  // the document, in place of a page
    EXPECT_EQ(item_at(c, c.pending.record.fragment), "x");
    // A trailing # leaves an empty fragment, stored as none, and the key still drops it.
    ASSERT_EQ(c.link_filter("a.html#", false, std::nullopt, 0), 0);
    EXPECT_EQ(c.name_keys.back(), "X00000000:a.html");
    EXPECT_EQ(c.pending.record.fragment, kNone);  // an empty fragment is none
    EXPECT_EQ(c.names.back().flags, bits(NameFlag::External));
    // a.html with document 0 and no # has the same key as above, so no name is added; the names
    // are p and the two external ones.
    ASSERT_EQ(c.link_filter("a.html", true, std::nullopt, 0), 0);
    EXPECT_EQ(c.names.size(), 3u);  // the same key

    // A fragment of 32000 bytes is kept; one more is refused and changes nothing.
    ASSERT_EQ(c.link_filter("t", true, std::string(kMaxKey, 'f'), kNone), 0);
    // Flushing first writes the staged link, so the snapshots hold every record and any write by a
    // refused call would show.
    c.flush_pending();
    const auto names = c.names;
    const auto links = c.links;
    const auto stream = c.record_stream;
    EXPECT_EQ(c.link_filter("t", true, std::string(kMaxKey + 1, 'f'), kNone), as_status(STATUS_OUT_OF_RANGE));
    // u is a new target, and its refusal also leaves it unregistered.
    EXPECT_EQ(c.link_filter("u", true, std::string(kMaxKey + 1, 'f'), kNone), as_status(STATUS_OUT_OF_RANGE));
    EXPECT_EQ(c.names, names);
    EXPECT_EQ(c.record_stream, stream);
    // Neither refused call left a link staged.
    EXPECT_EQ(c.pending.marker, kNone);
    // Flushing after the refusals writes nothing, so links equal the snapshot.
    c.flush_pending();
    EXPECT_EQ(c.links, links);
}

TEST(Links, PatternsDecideNewTargets) {
    Converter c = converter();
    add(c, "p");
    ASSERT_EQ(c.start_page("p", 0), 0);
    // Exclude patterns arrive through list_message; the WC:: pattern matches regardless of case,
    // as a.GIF shows.
    ASSERT_EQ(c.list_message(static_cast<std::uint32_t>(ListMessage::AppendExclude), "WC::*.gif"), 0);
    ASSERT_EQ(c.link_filter("http://h/a.GIF", true, std::nullopt, kNone), 0);
    // A new followed target that matches an exclude pattern is marked Excluded.
    EXPECT_EQ(c.names.back().flags, bits(NameFlag::Excluded));
    ASSERT_EQ(c.link_filter("http://h/a.png", true, std::nullopt, kNone), 0);
    EXPECT_EQ(c.names.back().flags, 0u);
    ASSERT_EQ(c.link_filter("http://h/b.gif", false, std::nullopt, kNone), 0);  // not followed: not asked
    EXPECT_EQ(c.names.back().flags, 0u);
    // Adding the RE:: pattern succeeds; its error appears only when a followed link is matched
    // against it.
    ASSERT_EQ(c.list_message(static_cast<std::uint32_t>(ListMessage::AppendExclude), "RE::[x]"), 0);
    const std::size_t names = c.names.size();
    // link_filter returns the pattern's error code itself and drops the link: no name is added and
    // nothing is staged.
    EXPECT_EQ(c.link_filter("http://h/c.png", true, std::nullopt, kNone), static_cast<std::int32_t>(PatternError::OutsideSubset));
    EXPECT_EQ(c.names.size(), names);
    EXPECT_EQ(c.pending.marker, kNone);
    EXPECT_EQ(c.list_message(0x5020031, "x"), as_status(STATUS_GENERIC));
}

TEST(Links, ImageMapReferences) {
    Converter c = converter();
    add(c, "p");
    ASSERT_EQ(c.start_page("p", 0), 0);
    // Three characters, so the last one is at position 2.
    c.append_text(v("abc"));
    ASSERT_EQ(c.link_filter("t", true, std::nullopt, kNone), 0);
    c.pending.record.start = 1;
    // The image reference targets p itself with map1 as its fragment; the pending link to t is
    // written first, at offset 0.
    const auto ref = c.add_image_link("p", "map1");
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, 28u);  // after the pending link, written first
    ASSERT_EQ(c.links.size(), 2u);
    const LinkRecord& r = c.links[1];
    EXPECT_EQ(r.target, 0u);
    EXPECT_EQ(item_at(c, r.fragment), "map1");
    // An image reference carries no page.
    EXPECT_EQ(r.page, kNone);
    EXPECT_EQ(r.start, 2u);  // the image, the last character
    EXPECT_EQ(r.end, 7u << 16);
    EXPECT_EQ(r.resolved, kNone);
    // The reference joins p's chain as its latest link.
    EXPECT_EQ(c.names[0].latest_link, 28u);
    EXPECT_EQ(c.page.link_count, 1u);  // only the pending link counts
    EXPECT_EQ(c.pending.marker, kNone);
    EXPECT_EQ(c.pending.record.page, 0u);
    // Two records have been written, so the next offset is 56.
    EXPECT_EQ(c.next_link_offset, 56u);
    // A map name longer than kMaxKey is refused before any record is written.
    const auto failed = c.add_image_link("p", std::string(kMaxKey + 1, 'm'));
    EXPECT_EQ(failed.error(), as_status(STATUS_OUT_OF_RANGE));
    EXPECT_EQ(c.links.size(), 2u);
}

// ---- random sequences ------------------------------------------------------------------------

// One random sequence of the Converter's operations, the same for a given seed.
void random_operations(Converter& c, std::uint32_t seed, int count) {
    // A fixed seed gives a fixed sequence, which lets the last test compare two Converters run
    // with the same seed.
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::uint32_t>(rng() % n); };
    // The first two URLs share one file key, the empty one resolves to the open page, and one
    // carries a fragment.
    const char* urls[] = {"file:///d/A.htm", "file:///d/a.htm", "http://h/x", "http://h/y#f", "", "m", "n"};
    std::vector<std::string> registered;
    std::vector<std::uint8_t> bytes = {'t', 'e', 'x', 't'};
    for (int op = 0; op < count; ++op) {
        // A URL is drawn on every step, whether used or not.
        const std::string url = urls[pick(std::size(urls))];
        // Cases 2 and 3 both filter a link, so links come twice as often as the other operations;
        // the default case takes 9.
        switch (pick(10)) {
        case 0: {
            NameEntry e;
            e.depth = pick(3);
            // A digit from 0 to 3 is appended so the same names recur and the duplicate path is
            // taken.
            c.add_name(url + std::to_string(pick(4)), e);
            break;
        }
        case 1:
            // Any registered name may be started, and the set passed is 106 or 1252.
            if (!c.names.empty()) c.start_page(c.name_spellings[pick(c.names.size())], pick(2) ? 106 : 1252);
            break;
        case 2:
        case 3: {
            // One link in four is external, to document 0, 1 or 2.
            const std::uint32_t document = pick(4) == 0 ? pick(3) : kNone;
            std::optional<std::string> fragment;
            if (pick(2)) fragment = std::string(pick(3), 'f');
            // The start is set only when a link was staged; two links in three are followed.
            if (c.link_filter(url, pick(3) != 0, fragment, document) == 0) c.pending.record.start = pick(5);
            break;
        }
        // Failures are part of the sequence, so the result is dropped.
        case 4: static_cast<void>(c.add_image_link(url, "map")); break;
        case 5: c.flush_pending(); break;
        case 6:
            // Text is added only while a page is open, 0 to 4 bytes of "text".
            if (c.page.open_page != kNone) c.append_text(std::span(bytes).first(pick(5)));
            break;
        case 7:
            // Anchor names a, b and c repeat, so duplicates occur.
            if (c.page.open_page != kNone) c.add_anchor_name(std::string(1, static_cast<char>('a' + pick(3))));
            break;
        case 8: {
            TextStyle t{};
            t[9] = static_cast<std::uint8_t>(pick(4));
            BlockStyle b{};
            b[7] = static_cast<std::uint8_t>(pick(3));
            // Half the time a style is pushed, with or without a block style; otherwise one is
            // popped.
            if (pick(2)) c.push_style(pick(3), &t, pick(2) ? &b : nullptr);
            else c.pop_style();
            break;
        }
        default: {
            CellFormat f{};
            f[3] = static_cast<std::uint8_t>(pick(3));
            c.intern_cell_format(f);
            if (c.page.open_page != kNone) c.append_newline(pick(3));
            break;
        }
        }
    }
}

TEST(Links, RandomSequencesKeepChainsPagesAndOffsets) {
    // 300 seeds of 150 operations each.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        Converter c = converter();
        // New followed targets in these runs are matched against an exclude pattern.
        c.list_message(static_cast<std::uint32_t>(ListMessage::AppendExclude), "WC::y");
        random_operations(c, seed, 150);
        // A final flush writes any staged link before the checks.
        c.flush_pending();
        // Records are written one after another, so the next offset is the record size times the
        // record count.
        ASSERT_EQ(c.next_link_offset, kLinkRecordSize * c.links.size()) << seed;
        // Every name's chain holds exactly its count of records, all pointing at it.
        std::set<std::uint32_t> chained;
        for (std::uint32_t n = 0; n < c.names.size(); ++n) {
            std::uint32_t at = c.names[n].latest_link, seen = 0;
            while (at != kNone) {
                // Each chain offset must fall on a record boundary and inside the list.
                ASSERT_EQ(at % kLinkRecordSize, 0u) << seed;
                ASSERT_LT(at / kLinkRecordSize, c.links.size()) << seed << " name " << n;
                const LinkRecord& l = c.links[at / kLinkRecordSize];
                ASSERT_EQ(l.target, n) << seed;
                // A record reached twice, in this chain or another, fails here, which also stops a
                // cycle.
                ASSERT_TRUE(chained.insert(at).second) << seed;
                // Counting while walking bounds the loop by link_count even if a chain ran on.
                ASSERT_LE(++seen, c.names[n].link_count) << seed;
                at = l.previous;
            }
            EXPECT_EQ(seen, c.names[n].link_count) << seed << " name " << n;
        }
        // Since each record was visited at most once, this equality means every record lies in
        // some chain.
        EXPECT_EQ(chained.size(), c.links.size()) << seed;
        // Pages tile the text in order; names and links point at them by 72 × index.
        std::uint32_t end = c.pages.empty() ? 0 : c.pages[0].text_start;
        for (std::uint32_t p = 0; p < c.pages.size(); ++p) {
            const PageRecord& r = c.pages[p];
            EXPECT_EQ(r.text_start, end) << seed;
            EXPECT_LE(r.text_start, r.text_end) << seed;
            end = r.text_end;
            ASSERT_LT(r.name, c.names.size()) << seed;
            // A page's name points back at it by offset, kPageRecordSize times its index.
            EXPECT_EQ(c.names[r.name].page, kPageRecordSize * p) << seed;
            EXPECT_EQ(r.first_break % kBreakEntrySize, 0u);
            EXPECT_EQ(r.first_link % kLinkRecordSize, 0u);
        }
        EXPECT_LE(end, c.page_text.size()) << seed;
        for (const LinkRecord& l : c.links) {
            // Image references have no page and are skipped.
            if (l.page == kNone) continue;
            EXPECT_EQ(l.page % kPageRecordSize, 0u) << seed;
            EXPECT_LT(l.page / kPageRecordSize, c.pages.size()) << seed;
        }
    }
}

// Copies a list's element memory so whole records can be compared byte for byte, every field at
// once.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& list) {
    std::vector<std::uint8_t> out(list.size() * sizeof(T));
    // memcpy is skipped for an empty list, whose data() may be null.
    if (!list.empty()) std::memcpy(out.data(), list.data(), out.size());
    return out;
}

// Hash maps draw their own keys, so nothing about a Converter may follow their order.
TEST(Links, TwoConvertersGiveTheSameBytes) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        // Both start alike and run the same sequence, so any difference comes from inside the
        // Converter.
        Converter a = converter(), b = converter();
        random_operations(a, seed, 400);
        random_operations(b, seed, 400);
        EXPECT_EQ(a.record_stream, b.record_stream) << seed;
        EXPECT_EQ(a.page_text, b.page_text) << seed;
        EXPECT_EQ(bytes_of(a.names), bytes_of(b.names)) << seed;
        EXPECT_EQ(bytes_of(a.links), bytes_of(b.links)) << seed;
        EXPECT_EQ(bytes_of(a.pages), bytes_of(b.pages)) << seed;
        EXPECT_EQ(bytes_of(a.text_runs), bytes_of(b.text_runs)) << seed;
        EXPECT_EQ(bytes_of(a.block_runs), bytes_of(b.block_runs)) << seed;
        EXPECT_EQ(bytes_of(a.breaks), bytes_of(b.breaks)) << seed;
        EXPECT_EQ(a.name_keys, b.name_keys) << seed;
        EXPECT_EQ(a.cell_formats, b.cell_formats) << seed;
        // The sizes are asserted first so the loop can index b by a's indices.
        ASSERT_EQ(a.anchor_sets.size(), b.anchor_sets.size());
        for (std::size_t i = 0; i < a.anchor_sets.size(); ++i)
            EXPECT_EQ(a.anchor_sets[i].entries, b.anchor_sets[i].entries) << seed;
    }
}

}  // namespace
