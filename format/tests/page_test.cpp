// Decoding whole pages from crafted documents: paragraphs with their runs,
// styles, links, images, breaks, markers and blocks; preformatted text; tables
// with captions and nested cells; links, anchors and anomalies; the limits a
// hostile file meets; and pages built on two threads at once.
#include "read/page.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "names.h"
#include "page_doc.h"
#include "page_dump.h"
#include "palm_bitmap.h"
#include "read/charset.h"
#include "read/text_cache.h"
#include "text_encoder.h"
#include "open_doc.h"
#include "vazir.h"
#include "vazir_props.h"

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace page = qr::read::page;
namespace props = qr::read::props;
using qr::read::FormatError;
using Doc = std::shared_ptr<const doc::Document>;

namespace {

}  // namespace

namespace {

// Builds page 0 of the rich fixture and compares its whole element tree, then the resolved styles,
// the link, special-link and anchor tables, and the single anomaly. Each element is checked
// against the same fixture, so changing the fixture means updating every expectation here.
TEST(BuildPage, DecodesEveryKindOfContent) {
    RichPage r;
    const Doc document = r.d.open();
    // Tests below dereference the document, so a failed open must stop the test here, with the
    // open error as the message.
    ASSERT_TRUE(document) << r.d.open_error;
    auto p = page::build_page(document, 0);
    ASSERT_TRUE(p) << p.error().fmt();
    // check_invariants compares the built page with the raw fixture bytes in r.t.bytes, so offsets
    // in runs and elements must index those bytes.
    check_invariants(*p, r.t.bytes);

    // One dump line per element, nested cells indented; the expected text fixes element order,
    // ranges, runs and break styles at once, so any decoding change shows up as a line diff.
    EXPECT_EQ(dump(*p),
              "par [0,31) b0 | 'Intro 't0 'Bo't1 'ld't3 ' see 't0 'here't0@0 ' and 't0 'menu't0@1 ' 't0 img3(0x0) | nl t0\n"
              "par [31,48) b0 blocks [31,58)b1 marker 12 content 37 | ' 12. 't0 'Item text't0 | nl t0\n"
              "par [48,58) b0 blocks [31,58)b1 [48,58)b2 marker bullet content 50 | 'Bullet't0 | nl t0\n"
              "par [58,76) b0 | 'Line 't0 'one't1 br 'L'tz 'ine two't0 | nl t1 t0\n"
              "par [76,88) b1 | 'Styled para't0 | nl t0\n"
              "pre [88,102) b0 | '  code't0 br '  more't0 | nl t0 t0\n"
              "table [102,120)\n"
              " caption\n"
              "  par [103,106) b2 | 'Cap't0\n"
              " cell 0\n"
              "  par [106,108) b2 | 'A1't0\n"
              " cell 1\n"
              "  par [108,109) b2 | 'B't0\n"
              "  table [109,113)\n"
              "   cell 0\n"
              "    par [110,112) b2 | 'in't0\n"
              "  par [113,114) b2 | 'b't0\n"
              " cell 2\n"
              "  par [114,116) b2 | 'C't0 | nl t0\n"
              "  par [116,118) b2 | 'C2't0\n"
              " cell 3\n"
              "  par [118,119) b2 | 'D't0\n"
              "par [120,126) b2 | 'After't0@2 | nl t0\n");

    // in_order is the builder's own check that elements follow text order, the same rule
    // ElementsInTextOrder exercises.
    EXPECT_TRUE(p->in_order);

    // Properties are read from the same document the page was built from, so the style objects
    // compared below are the ones the page resolved against.
    const auto& pr = *props::read_properties(*document);
    // Equal resolved styles under different indexes still make two runs.
    ASSERT_EQ(pr.text_styles.size(), 4u);
    EXPECT_TRUE(pr.text_styles[1].valid && pr.text_styles[1].bold);
    // Indexes 1 and 3 compare equal, yet the dump keeps 'Bo't1 and 'ld't3 apart, so runs are split
    // by index and never by resolved value.
    EXPECT_EQ(pr.text_styles[1], pr.text_styles[3]);
    EXPECT_NE(pr.text_styles[1], pr.text_styles[2]);
    // Block style 4 is invalid; the page style is the range that covers the page exactly.
    ASSERT_EQ(pr.block_styles.size(), 5u);
    EXPECT_FALSE(pr.block_styles[4].valid);
    EXPECT_EQ(p->style, pr.block_styles[3]);
    // The page style chosen above has alignment 3; a different covering range would change this
    // value as well as the equality check before it.
    EXPECT_EQ(p->style.alignment, 3);
    EXPECT_EQ(p->background, std::nullopt);
    EXPECT_EQ(p->page_index, 0u);
    EXPECT_EQ(p->text_start, 0u);
    EXPECT_EQ(p->text_end, r.t.size());
    // Counting dump lines from 0 (five pars, then pre, then table), index 6 is the table, which is
    // why it must be a container.
    ASSERT_TRUE(p->elements[6].is_container());
    EXPECT_EQ(p->elements[6].container->style, pr.block_styles[2]);
    // Four cells, matching cell 0 to cell 3 in the dump; the caption is not counted among them.
    EXPECT_EQ(p->elements[6].container->table.cells.size(), 4u);

    // Links in table order: a text offset, a menu code, a name of another document;
    // the zero-length row is not a link.
    ASSERT_EQ(p->links.size(), 3u);
    // Link 0 resolves to a text offset equal to r.code and spans r.link to r.link + 4, the four
    // bytes of 'here' that carry @0 in the dump.
    ASSERT_NE(p->links[0].target.offset(), nullptr);
    EXPECT_EQ(p->links[0].target.offset()->offset, r.code);
    EXPECT_EQ(p->links[0].start, r.link);
    EXPECT_EQ(p->links[0].end, r.link + 4);
    ASSERT_NE(p->links[1].target.unresolved(), nullptr);
    // The raw value stays unresolved in links, while special_links below maps the same link index
    // 1 to Menu{5}, as SpecialTargetsOfUnresolvedValues decodes 0x7FF0xxxx.
    EXPECT_EQ(p->links[1].target.unresolved()->value, 0x7FF00005u);
    ASSERT_NE(p->links[2].target.named(), nullptr);
    EXPECT_EQ(*p->links[2].target.named()->name.document, "other.doc");
    EXPECT_EQ(*p->links[2].target.named()->name.page, "page.html");
    EXPECT_EQ(*p->links[2].target.named()->name.anchor, "anchor");
    // Each special link pairs a link index with its decoded target; only link 1 qualifies here.
    EXPECT_EQ(p->special_links, (std::vector<page::SpecialLink>{{1, {page::SpecialTarget::Menu{5}}}}));

    // The named anchor and the unnamed targets (that of the zero-length row too), by offset.
    EXPECT_EQ(p->anchors, (std::vector<page::PageAnchor>{{std::nullopt, 5}, {"top", r.para}, {std::nullopt, r.code}}));

    // No image table: the image keeps its number without a size, reported once.
    ASSERT_EQ(p->anomalies.size(), 1u);
    // The image in the first paragraph has no image table to look up, so the build still succeeds
    // and records exactly one anomaly.
    EXPECT_EQ(p->anomalies[0].fmt(), "damaged file: image id past the image table");
}

}  // namespace

namespace {

// Pairs the opened document with the page result, so a test can query the same document again, as
// PageFailures does with section_table.
struct Built {
    Doc document;
    qr::read::Result<page::Page> page;
};

// Opens the fixture and builds one page. If the document does not open, the failure is recorded
// and a damaged error is returned, so the caller's check on the page fails too instead of
// dereferencing a null document.
Built build(PageDoc& d, std::uint32_t index = 0) {
    Doc document = d.open();
    if (!document) {
        ADD_FAILURE() << d.open_error;
        return {nullptr, FormatError::damaged("unopened")};
    }
    auto p = page::build_page(document, index);
    return {document, std::move(p)};
}

// Renders a list marker as "none", "bullet", "number N" or "text 'T'", followed by " at E" when a
// marker end was found. For "\x07" "12.\x08x" this gives "number 12 at 4", because the \x08 sits
// at offset 4.
std::string marker_of(const page::Element& el) {
    std::ostringstream out;
    if (el.marker.none()) out << "none";
    if (std::holds_alternative<page::ListMarker::Bullet>(el.marker.what)) out << "bullet";
    if (const auto* n = std::get_if<page::ListMarker::Number>(&el.marker.what)) out << "number " << n->value;
    if (const auto* t = std::get_if<page::ListMarker::Text>(&el.marker.what)) out << "text '" << t->text << "'";
    if (el.marker_end_found) out << " at " << el.marker_end;
    return out.str();
}

// Each case is a text whose control bytes are turned into section-4 object rows, and then the
// marker of the paragraph at the first item start is checked.
TEST(BuildPage, ListMarkers) {
    struct Case {
        std::string text;  // \x07 item start, \x08 marker end, \x09 bullet, \x0E another object
        std::string want;
    };
    // Blanks, CR and 0xA0 around digits are trimmed before parsing: in the second case the digits
    // sit at 4 and the end at 8. 4294967295 still fits 32 bits and becomes a number, while
    // 4294967296 overflows and stays text.
    const Case cases[] = {
        {"\x07" "12.\x08x", "number 12 at 4"},
        {"\x07" " \r 7.\xA0 \x08x", "number 7 at 8"},
        {"\x07" "a.\x08x", "text 'a.' at 3"},
        {"\x07" "1.2.\x08x", "text '1.2.' at 5"},
        {"\x07" ".\x08x", "text '.' at 2"},
        {"\x07" "4294967295.\x08x", "number 4294967295 at 12"},
        {"\x07" "4294967296.\x08x", "text '4294967296.' at 12"},
        {"\x07" "\x08x", "text '' at 1"},
        {"\x07" "\x0E" "b\x08x", "text '\x0E" "b' at 3"},  // a plain object is passed over but decoded
        {"\x07\x09\x08x", "bullet at 2"},
        {"\x07\x09x", "bullet"},                     // no marker end
        {"\x07\x07" "1.\x08x", "none"},  // another item start first: it starts a paragraph of its own
    };
    for (const auto& c : cases) {
        PageDoc d;
        d.text = bytes_of(c.text);
        std::vector<std::uint32_t> keys, values;
        // Every byte of the case text is scanned; only the four control bytes get an object row,
        // keyed by their offset, with codes following the legend in the Case comment.
        for (std::uint32_t i = 0; i < c.text.size(); ++i) {
            const std::uint8_t b = static_cast<std::uint8_t>(c.text[i]);
            const std::uint32_t v = b == 0x07 ? 1 : b == 0x08 ? 2 : b == 0x09 ? 3 : b == 0x0E ? 0x20 : 0;
            if (v) {
                keys.push_back(i);
                values.push_back(v);
            }
        }
        // Section 4 holds the object rows; sharing a key and value count keeps each row's key and
        // value paired.
        d.sections[4] = rows(keys, values);
        auto b = build(d);
        ASSERT_TRUE(b.page) << b.page.error().fmt();
        // Invariants are checked before the marker is looked at, so a wrong tree fails first with
        // the clearer message.
        check_invariants(*b.page, d.text);
        ASSERT_FALSE(b.page->elements.empty());
        // The paragraph that starts with the first item start.
        const std::uint32_t item = static_cast<std::uint32_t>(c.text.find('\x07'));
        const page::Element* el = nullptr;
        for (const auto& e : b.page->elements) {
            // Several elements may be scanned, but only the one starting exactly at the item
            // offset is kept.
            if (e.text_start == item) el = &e;
        }
        ASSERT_NE(el, nullptr) << c.want;
        EXPECT_EQ(marker_of(*el), c.want) << c.want;
    }
}

// Small pages whose whole tree is compared.
TEST(BuildPage, ParagraphsRunsAndBreaks) {
    // Each case sets up a small document, then compares the whole dump and the exact list of
    // anomaly messages, in order.
    struct Case {
        const char* name;
        std::function<void(PageDoc&)> setup;
        std::string want;
        std::vector<std::string> anomalies;
    };
    const Case cases[] = {
        {"empty page", [](PageDoc&) {}, "", {}},
        {"a lone newline", [](PageDoc& d) { d.text = bytes_of("\n"); }, "par [0,1) bz | | nl t0\n", {}},
        {"two newlines inside and one at the end",
         [](PageDoc& d) { d.text = bytes_of("a\nb\nc\n"); },
         "par [0,6) bz | 'a't0 br 'b't0 br 'c't0 | nl t0 t0 t0\n",
         {}},
        {"two adjacent cut points, an image at the second",
         [](PageDoc& d) {
             d.text = bytes_of("x##y");
             // A cut point at 1 and an image object at 2 split "x##y" into x, img7 and y; with no
             // image table the image has no size and one anomaly is reported.
             d.sections[4] = rows({1, 2}, {0x20, 0x10007});
         },
         "par [0,4) bz | 'x't0 img7(0x0) 'y't0\n",
         {"damaged file: image id past the image table"}},
        {"an image of the image table gets its size; one past it none",
         [](PageDoc& d) {
             d.text = bytes_of("a#b#");
             // Ids index the image table from 0: id 1 takes the second entry, 300x40, and id 2 is
             // past the two entries, so it gets 0x0 and an anomaly.
             d.sections[4] = rows({1, 3}, {0x10001, 0x10002});
             d.images = {ImageEntryFields{.width = 5, .height = 6}, ImageEntryFields{.width = 300, .height = 40}};
         },
         "par [0,4) bz | 'a't0 img1(300x40) 'b't0 img2(0x0)\n",
         {"damaged file: image id past the image table"}},
        {"a newline that is a cut point has no break style",
         [](PageDoc& d) {
             d.text = bytes_of("a\nb");
             // The object row at 1 makes the newline a cut point, so it produces no line break and
             // no break style in the dump.
             d.sections[4] = rows({1}, {0x20});
         },
         "par [0,3) bz | 'a't0 'b't0\n",
         {}},
        {"text style indexes past the list or of invalid entries give the zero style",
         [](PageDoc& d) {
             d.text = bytes_of("abc\n");
             d.text_styles = {entry({0x04, 0, 0, 0}), entry({0, 0, 7, 0})};  // font 7: no fonts
             // Section 3 keys 0, 1 and 2 give each letter its own style row; only the first row
             // resolves to a usable style, and the other two fall back to the zero style tz.
             d.sections[3] = rows({0, 1, 2}, {1, 2, 40});
         },
         "par [0,4) bz | 'a't1 'b'tz 'c'tz | nl tz\n",
         {}},
        {"a section-2 row starts a paragraph only after a newline",
         [](PageDoc& d) {
             d.text = bytes_of("ab\ncd");
             d.block_styles = {entry({1, 0, 0, 0})};
             // The row at 1 falls mid-line and is ignored. The row at 3 follows the newline at 2,
             // so it starts the second paragraph with block style b1.
             d.sections[2] = rows({1, 3}, {1, 1});
         },
         "par [0,3) bz | 'ab't0 | nl t0\npar [3,5) b1 | 'cd't0\n",
         {}},
        {"a table shorter than two units is no table",
         [](PageDoc& d) {
             d.text = bytes_of("a\nb\n");
             // A table range of length 1, from 1, is below the two-unit minimum, so the text stays
             // one paragraph with a break.
             d.table_depths = {{rows({1}, {1}, std::vector<std::uint32_t>{0})}};
         },
         "par [0,4) bz | 'a't0 br 'b't0 | nl t0 t0\n",
         {}},
        {"a table that cannot be read stays paragraphs, split after its newlines",
         [](PageDoc& d) {
             d.text = bytes_of("[a\nb\nc]z");
             // The table range [0,7) has instance 0, which cannot be read, so the text falls back
             // to paragraphs that split after each newline inside that range, plus one anomaly.
             d.table_depths = {{rows({0}, {7}, std::vector<std::uint32_t>{0})}};
         },
         "par [0,1) bz |\npar [1,3) bz | 'a't0 | nl t0\npar [3,5) bz | 'b't0 | nl t0\npar [5,7) bz | 'c't0\n"
         "par [7,8) bz | 'z't0\n",
         {"damaged file: table instance past the last"}},
        {"a newline inside a table but inside a block range does not split",
         [](PageDoc& d) {
             d.text = bytes_of("[a\nb\nc]z");
             d.table_depths = {{rows({0}, {7}, std::vector<std::uint32_t>{0})}};
             // The block range [1,5) holds the newline at 2, which becomes a break inside one
             // paragraph; the newline at 4 still ends it.
             d.block_groups = {{rows({1}, {4}, std::vector<std::uint32_t>{0})}};
         },
         "par [0,1) bz |\npar [1,5) bz blocks [1,5)b0 | 'a't0 br 'b't0 | nl t0 t0\npar [5,7) bz | 'c't0\n"
         "par [7,8) bz | 'z't0\n",
         {"damaged file: table instance past the last"}},
        {"table rows without the instance column",
         [](PageDoc& d) {
             d.text = bytes_of("[a\nb]");
             // Only two columns are given, so the instance column is missing, the table is
             // dropped, and the text reads as one paragraph.
             d.table_depths = {{rows({0}, {5})}};
         },
         "par [0,5) bz | '[a't0 br 'b]'t0 | nl t0\n",
         {"damaged file: 04 02 of the table instances without column 2"}},
        {"links without their target column are reported once; a zero length is no link",
         [](PageDoc& d) {
             d.text = bytes_of("abcdef");
             // The lengths 1, 0, 1 give two real links and one zero-length row; the missing target
             // column yields one anomaly, not one per row.
             d.sections[5] = rows({0, 2, 4}, {1, 0, 1});
         },
         "par [0,6) bz | 'abcdef't0\n",
         {"damaged file: section-5 link without its target column"}},
        {"a one-group record's range over the whole page is a block range",
         [](PageDoc& d) {
             d.text = bytes_of("ab");
             d.block_styles = {entry({1, 0, 0, 0})};
             // One group whose only range spans [0,2) covers the whole page, so it becomes the
             // paragraph's block range with style 1.
             d.block_groups = {{rows({0}, {2}, std::vector<std::uint32_t>{1})}};
         },
         "par [0,2) bz blocks [0,2)b1 | 'ab't0\n",
         {}},
        {"a range of group 1 over the whole page is a block range too",
         [](PageDoc& d) {
             d.text = bytes_of("ab");
             d.block_styles = {entry({1, 0, 0, 0})};
             // Group 0 holds an unrelated range at 5; group 1's range over [0,2) is still taken as
             // the block range.
             d.block_groups = {{rows({5}, {1}, std::vector<std::uint32_t>{1})},
                               {rows({0}, {2}, std::vector<std::uint32_t>{1})}};
         },
         "par [0,2) bz blocks [0,2)b1 | 'ab't0\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageDoc d;
        c.setup(d);
        auto b = build(d);
        // A failed build stops the case before the dump is compared, since the dump needs a page.
        ASSERT_TRUE(b.page) << c.name << ": " << b.page.error().fmt();
        check_invariants(*b.page, d.text);
        EXPECT_EQ(dump(*b.page), c.want) << c.name;
        // Anomalies are compared as formatted strings in build order, so both wording and count
        // matter.
        std::vector<std::string> got;
        for (const auto& a : b.page->anomalies) got.push_back(a.fmt());
        EXPECT_EQ(got, c.anomalies) << c.name;
    }
}

// Forty nested blocks: block i starts at i and ends at 100 - i, with styles alternating 1 and 2,
// so one paragraph starts at each block start.
TEST(BuildPage, KeepsTheInnermost32Blocks) {
    PageDoc d;
    d.text = bytes_of(std::string(100, 'x'));
    d.block_styles = {entry({1, 0, 0, 0}), entry({2, 0, 0, 0})};
    std::vector<std::uint32_t> keys, lengths, styles;
    for (std::uint32_t i = 0; i < 40; ++i) {
        keys.push_back(i);
        lengths.push_back(100 - 2 * i);
        styles.push_back(1 + i % 2);
    }
    d.block_groups = {{rows(keys, lengths, styles)}};
    auto b = build(d);
    ASSERT_TRUE(b.page) << b.page.error().fmt();
    // One paragraph per block start; the one at 39 has all 40 open.
    const page::Element& el = b.page->elements[39];
    ASSERT_EQ(el.text_start, 39u);
    ASSERT_EQ(el.blocks.size(), 32u);
    EXPECT_EQ(el.blocks.front().start, 8u);
    EXPECT_EQ(el.blocks.back().start, 39u);
    ASSERT_TRUE(el.block);
    // The element's own block is the innermost one, the last in the list.
    EXPECT_EQ(*el.block, el.blocks.back());
    // Element 3 sits inside blocks 0 to 3, well under the cap, so all four are kept.
    EXPECT_EQ(b.page->elements[3].blocks.size(), 4u);
}

// The same text is written as big- and little-endian two-byte units; flag 0x10 with MIB 1013
// selects UTF-16BE, and 1014 selects UTF-16LE.
TEST(BuildPage, Utf16TextUsesTwoByteUnits) {
    for (const bool big_endian : {true, false}) {
        PageDoc d;
        auto unit = [&](char c) {
            Bytes u = {0, static_cast<std::uint8_t>(c)};
            if (!big_endian) std::swap(u[0], u[1]);
            return u;
        };
        for (char c : std::string("ab\ncd\n")) put_bytes(d.text, unit(c));
        // The 13th byte is half a unit, so it ends the text as a character of its own rather than
        // as a newline.
        d.text.push_back(0x0A);  // an odd last byte is no newline
        d.db.record0.text_flags = big_endian ? 0x10 : 0;
        d.db.record0.mib_enum = big_endian ? 1013 : 1014;
        d.text_styles = {entry({0x04, 0, 0, 0})};
        // Byte 2 is the start of 'b', so the style change lands on a unit boundary; section 2's
        // row at byte 6 opens the second paragraph just after the newline unit at 4.
        d.sections[3] = rows({2}, {1});
        d.block_styles = {entry({1, 0, 0, 0})};
        d.sections[2] = rows({6}, {1});
        auto b = build(d);
        ASSERT_TRUE(b.page) << b.page.error().fmt();
        // The expected text for the odd byte is computed the same way the builder decodes it, so
        // the test does not depend on how the charset maps a lone byte.
        const std::string odd = qr::read::charset::decode_text(
            qr::read::charset::text_charset(d.db.record0.text_flags, d.db.record0.mib_enum), Bytes{0x0A});
        EXPECT_EQ(dump(*b.page), "par [0,6) bz | 'a't0 'b't1 | nl t1\npar [6,13) b1 | 'cd't1 br '" + odd + "'t1 | nl t1\n")
            << big_endian;
    }
}

// Every run's text views the page's one text buffer and equals its bytes
// decoded alone, whether the page's bytes are their own UTF-8 (one copy, runs
// as slices), have runs cut inside a character, or need decoding run by run.
TEST(BuildPage, RunTextsViewThePageText) {
    // Each case gives raw bytes, a charset chosen by flags and MIB, and style-row offsets that
    // force runs to be cut at those bytes.
    struct Case {
        const char* what;
        std::uint16_t flags, mib;
        Bytes text;
        std::vector<std::uint32_t> style_rows;  // section 3 keys, text styles 0 and 1 in turn
    };
    const Case cases[] = {
        {"windows-1252 ASCII", 0, 0, {'a', 'b', 'c', '\n', 'd', 'e', 0, 'f'}, {0, 2, 5}},
        {"windows-1252 quotes and euro", 0, 0, {0x93, 'a', 0x94, '\n', 0x80, 'x', 0xE9}, {0, 1, 4, 6}},
        {"UTF-8 cut between characters", 0x08, 0, {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, '\n', 'b', 0xC3, 0xA9}, {0, 3, 8}},
        {"UTF-8 cut inside characters", 0x08, 0,
         {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, '\n', 'b', 0xC3, 0xA9, 'c', 0xF0, 0x9F, 0x98, 0x80}, {0, 2, 4, 9, 13}},
        {"UTF-8 with ill-formed bytes", 0x08, 0, {'a', 0xFF, 'b', 0xC3, '\n', 0xE2, 0x82, 'c'}, {0, 2, 5}},
        {"UTF-16LE pair cut by a style", 0, 1014, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, '\n', 0, 'b', 0}, {0, 4, 8}},
        {"UTF-16BE", 0x10, 0, {0, 'a', 0x20, 0xAC, 0, '\n', 0, 'b'}, {0, 2, 6}},
        {"Shift_JIS", 0, 17, {'a', 0x82, 0x60, 0xB1, '\n', 0x88, 0x9F, 'b'}, {0, 1, 3, 5}},
        {"EUC-KR", 0, 38, {'a', 0xB0, 0xA1, 0xA1, 0xA9, '\n', 'b'}, {0, 3, 6}},
        {"a single-byte table", 0, 8, {'a', 0xB0, 0xE0, '\n', 0xFF, 'b'}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        PageDoc d;
        d.text = c.text;
        d.db.record0.text_flags = c.flags;
        d.db.record0.mib_enum = c.mib;
        d.text_styles = {entry({0, 0, 0, 0}), entry({0x04, 0, 0, 0})};
        std::vector<std::uint32_t> values;
        // Values alternate 0 and 1, so every row changes style and must start a new run.
        for (std::size_t i = 0; i < c.style_rows.size(); ++i) values.push_back(static_cast<std::uint32_t>(i % 2));
        d.sections[3] = rows(c.style_rows, values);
        auto b = build(d);
        ASSERT_TRUE(b.page) << c.what << ": " << b.page.error().fmt();
        // The page is moved out and the old result is overwritten; the views checked below must
        // then point into the moved page's buffer.
        const page::Page moved = std::move(*b.page);  // the views survive the page's moves
        b.page = FormatError::damaged("moved away");
        const auto charset = qr::read::charset::text_charset(c.flags, c.mib);
        ASSERT_TRUE(moved.text) << c.what;
        const std::string_view buffer = *moved.text;
        std::size_t text_runs = 0;
        for (const page::Element& el : moved.elements) {
            for (const page::Run& r : el.runs) {
                const auto* t = std::get_if<page::TextRun>(&r);
                if (t == nullptr) continue;
                ++text_runs;
                // Each text run equals its own byte slice decoded alone, even when a cut splits a
                // UTF-8 sequence or a UTF-16 surrogate pair.
                EXPECT_EQ(t->text, qr::read::charset::decode_text(charset, ByteSpanOf(c.text, t->start, t->end)))
                    << c.what << " [" << t->start << "," << t->end << ")";
                // The run's characters lie inside the page's single text buffer, not in storage of
                // their own.
                EXPECT_TRUE(t->text.data() >= buffer.data() &&
                            t->text.data() + t->text.size() <= buffer.data() + buffer.size())
                    << c.what << " [" << t->start << "," << t->end << ")";
            }
        }
        // Newlines can split runs further, so there are at least as many text runs as style rows,
        // possibly more.
        EXPECT_GE(text_runs, c.style_rows.size()) << c.what;
    }
}

// Each case builds one page that must fail, and compares the formatted error text.
TEST(BuildPage, PageFailures) {
    struct Case {
        const char* name;
        std::function<void(PageDoc&)> setup;
        std::uint32_t page;
        std::string error;  // empty: the error of section 3's rows
    };
    // Page 1 of a one-page document is past the end. 0x4000001 is 67108865, one byte over the
    // limit, and is rejected before any text is read.
    const Case cases[] = {
        {"page number equal to the page count", [](PageDoc&) {}, 1, "damaged file: page number past the last page"},
        {"a page one byte over 64 MiB", [](PageDoc& d) { d.text_length = 0x4000001; }, 0,
         "page too large: 67108865 bytes of text, at most 64 MiB per page"},
        {"a page of exactly 64 MiB gets past the size check to its text",
         [](PageDoc& d) { d.text_length = 0x4000000; }, 0, "truncated file: text block"},
        {"section 3 that cannot be read",
         [](PageDoc& d) { d.db.record0.section(3, d.db.add(Bytes{0x04, 0x02, 0, 0}), 1); }, 0, ""},
    };
    for (const auto& c : cases) {
        PageDoc d;
        d.text = bytes_of("ab");
        c.setup(d);
        auto b = build(d, c.page);
        ASSERT_TRUE(b.document) << c.name;
        ASSERT_FALSE(b.page) << c.name;
        std::string want = c.error;
        // An empty expectation means the page error must be the same error that reading section 3
        // directly gives, passed through unchanged.
        if (want.empty()) want = text_of(qr::read::tables::section_table(*b.document, 3, 0, 2));
        EXPECT_EQ(b.page.error().fmt(), want) << c.name;
    }
}

}  // namespace

namespace {

// Builds a plain stored-text database with one text record and checks how CR and LF end lines when
// there is no markup.
TEST(BuildPage, PalmDocLines) {
    const std::string text = "abc\r\n\nx\ry\r\r\nlast";
    Bytes r0;
    put_u16(r0, 1);  // stored text
    put_u16(r0, 0);
    put_u32(r0, static_cast<std::uint32_t>(text.size()));
    put_u16(r0, 1);
    put_u16(r0, 4096);
    put_u32(r0, 0);
    PalmDb db;
    db.type = "TEXt";
    db.creator = "REAd";
    db.add(r0);
    db.add(bytes_of(text));
    // Classification comes straight from the built bytes, with no PageDoc fixture involved.
    auto d = doc::classify_document(db.build());
    ASSERT_TRUE(d) << d.error().fmt();
    auto p = page::build_page(*d, 0);
    ASSERT_TRUE(p) << p.error().fmt();
    std::vector<std::string> got;
    for (const auto& el : p->elements) {
        std::ostringstream line;
        line << "[" << el.text_start << "," << el.text_end << ")";
        for (const auto& r : el.runs) {
            // Plain text has only text runs; std::get would throw on any other run kind.
            const auto& t = std::get<page::TextRun>(r);
            line << " [" << t.start << "," << t.end << ") '" << t.text << "'";
            EXPECT_EQ(t.linked, 0);
            // Every run shares the single zero style object, checked by address rather than by
            // value.
            EXPECT_EQ(&*t.style, &page::TextStyleRef::zero());
        }
        EXPECT_TRUE(el.break_styles.empty() && el.blocks.empty() && el.marker.none());
        got.push_back(line.str());
    }
    // One CR before the LF goes with it; a lone CR and the first of two stay text.
    EXPECT_EQ(got, (std::vector<std::string>{"[0,5) [0,3) 'abc'", "[5,6)", "[6,12) [6,10) 'x\ry\r'",
                                             "[12,16) [12,16) 'last'"}));
    EXPECT_TRUE(p->anchors.empty() && p->links.empty() && p->anomalies.empty());
    EXPECT_EQ(p->background, std::nullopt);
    EXPECT_TRUE(p->in_order);
    // The plain document has one page, so page 1 fails the same way it does for rich documents.
    EXPECT_EQ(text_of(page::build_page(*d, 1)), "damaged file: page number past the last page");
}

// Makes a paragraph [start, end) with one text run [start, run_end) and a line break; run_end lets
// a case push the run outside its paragraph.
page::Element par(std::uint32_t start, std::uint32_t end, std::uint32_t run_end) {
    page::Element el;
    el.text_start = start;
    el.text_end = end;
    page::TextRun run;
    run.start = start;
    run.end = run_end;
    el.runs.emplace_back(run);
    el.runs.emplace_back(page::LineBreak{});
    return el;
}

// Makes a table element [start, end) with the given caption and a single cell.
page::Element box(std::uint32_t start, std::uint32_t end, std::vector<page::Element> caption,
                  std::vector<page::Element> cell) {
    page::Element el;
    el.kind = page::ElementKind::Container;
    el.text_start = start;
    el.text_end = end;
    el.container = std::make_unique<page::Container>();
    el.container->caption = std::move(caption);
    el.container->cells.push_back(std::move(cell));
    return el;
}

// Element holds a unique_ptr container and cannot be copied, so elements are moved in one by one
// rather than listed in an initializer_list.
template <class... E>
std::vector<page::Element> elements(E&&... e) {
    std::vector<page::Element> out;
    (out.push_back(std::forward<E>(e)), ...);
    return out;
}

// Order holds when every element's span lies before the next one's (touching allowed) and all it
// holds, at any depth, lies inside that span.
TEST(BuildPage, ElementsInTextOrder) {
    // A table [10,20) whose one cell holds a table [11,19) with caption [12,14) and a cell
    // paragraph [14,18). A run_end of 18 fits; 21 overruns both tables.
    const auto nested = [](std::uint32_t run_end) {
        return elements(box(10, 20, {}, elements(box(11, 19, elements(par(12, 14, 14)), elements(par(14, 18, run_end))))));
    };
    struct Case {
        const char* what;
        std::vector<page::Element> list;
        bool want;
    };
    std::vector<Case> cases;
    cases.push_back({"none", {}, true});
    // The middle paragraph is empty at 5 and touches both neighbours; touching spans are still in
    // order.
    cases.push_back({"touching", elements(par(0, 5, 3), par(5, 5, 5), par(5, 9, 9)), true});
    cases.push_back({"with gaps", elements(par(0, 2, 2), par(4, 8, 6)), true});
    // Tables with no cells, one of them zero-length, are fine as long as their spans are ordered.
    cases.push_back({"empty table", elements(par(0, 2, 2), box(2, 6, {}, {}), box(6, 6, {}, {}), par(6, 8, 8)), true});
    cases.push_back({"nested", nested(18), true});
    cases.push_back({"nested run past its table", nested(21), false});
    cases.push_back({"overlapping", elements(par(0, 5, 5), par(4, 8, 8)), false});
    cases.push_back({"reversed", elements(par(5, 8, 8), par(0, 5, 5)), false});
    // A single element whose end, 4, precedes its start, 5, is already out of order.
    cases.push_back({"end before start", elements(par(5, 4, 5)), false});
    cases.push_back({"run past the end", elements(par(0, 4, 5), par(6, 8, 8)), false});
    // The caption starts at 9, before its table's 10, so nesting is checked for captions as well
    // as cells.
    cases.push_back({"caption before its table", elements(box(10, 20, elements(par(9, 12, 12)), {})), false});
    cases.push_back({"cell past its table", elements(box(10, 20, {}, elements(par(21, 22, 22)))), false});
    for (const Case& c : cases) EXPECT_EQ(page::in_text_order(c.list), c.want) << c.what;
}

// Pages of one document built on two threads at once equal the pages built
// alone; the text-block cache and the lazily read tables are shared.
TEST(BuildPage, TwoThreadsBuildPagesOfOneDocument) {
    // The fixture text is extended to three pages, and builds on two threads are compared with
    // builds done one at a time.
    RichPage r;
    // Three pages; the text is long enough to span several text records.
    Bytes filler;
    // Three thousand lines of about 14 to 17 bytes add several tens of kilobytes after the rich
    // content.
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "filler line " + std::to_string(i) + "\n";
        filler.insert(filler.end(), line.begin(), line.end());
    }
    const auto tail = static_cast<std::uint32_t>(r.d.text.size());
    r.d.text.insert(r.d.text.end(), filler.begin(), filler.end());
    // The page-style range now covers exactly the original text, so page 0 keeps its style.
    r.d.block_groups[0] = {rows({0}, {tail}, std::vector<std::uint32_t>{3})};
    // Section 1 rows start pages at 0, at tail, and 20000 bytes later.
    r.d.sections[1] = rows({0, tail, tail + 20000}, {0, 0, 0});

    std::vector<std::string> alone;
    {
        // Each use works on a copy, so the fixture itself stays the same for every round.
        PageDoc copy = r.d;
        const Doc document = copy.open();
        ASSERT_TRUE(document) << copy.open_error;
        for (std::uint32_t i = 0; i < 3; ++i) {
            auto p = page::build_page(document, i);
            ASSERT_TRUE(p) << p.error().fmt();
            alone.push_back(dump(*p));
        }
    }
    for (int round = 0; round < 4; ++round) {
        PageDoc copy = r.d;
        const Doc document = copy.open();  // fresh: every lazy table is read under contention
        ASSERT_TRUE(document) << copy.open_error;
        std::vector<std::string> got[2];
        auto work = [&](int t) {
            for (int k = 0; k < 6; ++k) {
                // Thread 0 builds pages 0,1,2,0,1,2 and thread 1 builds 1,2,0,1,2,0, so at each
                // step they build different pages.
                const std::uint32_t i = static_cast<std::uint32_t>((k + t) % 3);
                auto p = page::build_page(document, i);
                // A failure is stored as its error text, which can never equal a dump, so it fails
                // the comparison below.
                got[t].push_back(p ? dump(*p) : p.error().fmt());
            }
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < 6; ++k) EXPECT_EQ(got[t][k], alone[(k + t) % 3]) << "thread " << t << " build " << k;
        }
    }
}

// Compressed newlines could ask for tens of millions of objects; the page
// fails with a clear error instead.
TEST(BuildPage, ObjectLimit) {
    // Each case fills a text with newlines between '[' and ']', optionally inside one table, and
    // expects a build or the element-limit error.
    struct Case {
        const char* name;
        std::uint32_t newlines;
        bool in_table;
        bool ok;
    };
    // In one paragraph each newline costs about two objects, so half the limit is the point where
    // a single paragraph overflows.
    const std::uint32_t half = page::kPageObjectLimit / 2;
    const Case cases[] = {
        {"one paragraph just under the limit", half - 2, false, true},  // a run and a style per newline
        {"one paragraph of too many line breaks", half + 2, false, false},
        {"too many paragraphs from newlines in a table", page::kPageObjectLimit + 2, true, false},
    };
    for (const auto& c : cases) {
        PageDoc d;
        d.text.assign(c.newlines, '\n');
        d.text.insert(d.text.begin(), '[');
        d.text.push_back(']');
        if (c.in_table) {
            // The table range covers the whole text, so the newlines split paragraphs inside it
            // and each one becomes an element.
            d.table_depths = {{rows({0}, {static_cast<std::uint32_t>(d.text.size())}, std::vector<std::uint32_t>{0})}};
        }
        d.encoding.store_chance = 1;  // stored blocks: quick to write
        auto b = build(d);
        ASSERT_TRUE(b.document) << c.name;
        if (c.ok) {
            ASSERT_TRUE(b.page) << c.name << ": " << b.page.error().fmt();
            // Just under the limit, everything stays one paragraph of line breaks.
            EXPECT_EQ(b.page->elements.size(), 1u) << c.name;
        } else {
            ASSERT_FALSE(b.page) << c.name;
            EXPECT_EQ(b.page.error().fmt(),
                      "damaged file: page of more than 4194304 elements, runs, line breaks and block copies")
                << c.name;
        }
    }
}

// Damaged copies of a rich document: every page either fails with an error or
// is built whole and keeps its invariants.
TEST(BuildPage, DamagedDocumentsNeverBreakTheBuilder) {
    // Bytes are flipped at random in a built rich document, and every page that builds must
    // satisfy the invariants.
    RichPage r;
    const Bytes good = [&] {
        PageDoc copy = r.d;
        return copy.build();
    }();
    // A fixed seed makes each round the same on every run.
    std::mt19937 rng(11);
    int built = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes file = good;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Flips land only after the first 78 bytes, so those bytes are never damaged.
            const std::size_t at = 78 + rng() % (file.size() - 78);
            // About one flip in three writes 0xFF; the rest write a random byte.
            file[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
        }
        auto d = doc::classify_document(file);
        // Damage that stops classification is skipped; only documents that open go on to be built.
        if (!d) continue;
        const auto& starts = page::page_starts(**d);
        // A document without page starts is treated as a single page, and at most three pages are
        // built each round.
        const std::uint32_t pages = starts ? static_cast<std::uint32_t>(starts->size()) : 1;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(pages, 3); ++i) {
            auto p = page::build_page(*d, i);
            if (!p) continue;
            ++built;
            Bytes text;
            // The page's text is read again from its text blocks; if that read fails, the
            // invariants cannot be checked and the page is skipped.
            if (!page::text_blocks(**d, p->text_start, p->text_end, text)) continue;
            // Padding with text_start zero bytes lets page offsets index directly into whole.
            Bytes whole(p->text_start, 0);
            whole.insert(whole.end(), text.begin(), text.end());
            const auto cs = qr::read::charset::text_charset((*d)->text_flags, (*d)->mib_enum);
            const bool wide = cs.kind == qr::read::TextCharset::Utf16Be || cs.kind == qr::read::TextCharset::Utf16Le;
            // Invariants are checked only for one-byte Windows-1252 and two-byte UTF-16 text,
            // passing the unit width.
            if (cs.kind == qr::read::TextCharset::Windows1252 || wide) check_invariants(*p, whole, wide ? 2 : 1);
        }
    }
    // Requires more than 50 successful builds, so the test cannot pass by having every damaged
    // copy fail.
    EXPECT_GT(built, 50);
}

}  // namespace

namespace {

// 0x7FF0xxxx maps to a menu and 0x7FF1xxxx to a clickable image, both from the low 16 bits. Top
// byte 0x70 gives an embedded object with 2 and 0x71 gives one with 3, both from the low 24 bits;
// every other tried value gives none.
TEST(BuildPage, SpecialTargetsOfUnresolvedValues) {
    using T = page::SpecialTarget;
    struct Case {
        std::uint32_t raw;
        std::optional<T> want;
    };
    const Case cases[] = {
        {0x7FF00000, T{T::Menu{0}}},
        {0x7FF0FFFF, T{T::Menu{0xFFFF}}},
        {0x7FF10007, T{T::ClickableImage{7}}},
        {0x7FF20000, std::nullopt},
        {0x70ABCDEF, T{T::EmbeddedObject{2, 0xABCDEF}}},
        {0x71000001, T{T::EmbeddedObject{3, 1}}},
        {0x72000001, std::nullopt},
        {0x6FFFFFFF, std::nullopt},
        {0x80000000, std::nullopt},
        {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(page::special_target(c.raw), c.want) << std::hex << c.raw;
}

}  // namespace

namespace {

// Runs refer to links by a 16-bit number: from the 65537th link on, the text is plain.
TEST(BuildPage, LinksFromIndex65536OnAreNotClickable) {
    // Each of the 65600 bytes is its own one-byte link, split over two section-5 table runs at key
    // 40000.
    constexpr std::uint32_t kLinks = 65600;
    PageDoc d;
    d.text.assign(kLinks, 'x');
    TableRecipe first, second;
    for (std::uint32_t i = 0; i < kLinks; ++i) {
        TableRecipe& t = i < 40000 ? first : second;
        t.keys.push_back(i);
        t.values.push_back(1);
    }
    for (TableRecipe* t : {&first, &second}) {
        t->delta_code = t->code_a = t->code_second = 0;  // one byte each: the record's offsets are 16-bit
        t->layout = 2;
        // Both runs get a second column, so every row has a target and only the run limit is
        // tested.
        t->second = std::vector<std::uint32_t>(t->keys.size(), 7);
    }
    first.end_key = 40000;
    d.section_runs[5] = {first, second};
    auto b = build(d);
    ASSERT_TRUE(b.page) << b.page.error().fmt();
    ASSERT_EQ(b.page->links.size(), kLinks);
    ASSERT_EQ(b.page->elements.size(), 1u);
    const auto& runs = b.page->elements[0].runs;
    // Runs 0 to 65535 each carry one link; the bytes from 65536 on share one plain run, since they
    // have no link and the same style.
    ASSERT_EQ(runs.size(), 65537u);
    const auto& last_linked = std::get<page::TextRun>(runs[65535]);
    EXPECT_EQ(last_linked.linked, 1);
    EXPECT_EQ(last_linked.link, 65535);
    const auto& plain = std::get<page::TextRun>(runs[65536]);
    EXPECT_EQ(plain.linked, 0);
    EXPECT_EQ(plain.start, 65536u);
    EXPECT_EQ(plain.end, kLinks);
    ASSERT_EQ(b.page->anomalies.size(), 1u);
    // Losing the link on those runs is reported once as an anomaly, not once per link.
    EXPECT_EQ(b.page->anomalies[0].fmt(), "damaged file: page links from index 65536 on: their text is not clickable");
}

}  // namespace

namespace {

// In a multi-byte set, characters stored with another length than their
// re-encoding are listed, so offsets can be mapped back to the text.
TEST(BuildPage, ByteExceptionsOfMultiByteText) {
    // An EUC-KR page holding one character whose stored length differs from its re-encoded length.
    PageDoc d;
    d.text = {'a', 0xA1, 0xA9, 'b', 0xB0, 0xA1, '\n'};  // EUC-KR: 0xA1A9 decodes to "&", one byte when re-encoded
    d.db.record0.mib_enum = 38;
    auto b = build(d);
    ASSERT_TRUE(b.page) << b.page.error().fmt();
    ASSERT_EQ(b.page->elements.size(), 1u);
    const page::Element& el = b.page->elements[0];
    // The single exception pairs byte 1 with the value 2, marking the two-byte character at offset
    // 1 as the only one whose length changes.
    EXPECT_EQ(el.byte_exceptions, (std::vector<page::ByteException>{{1, 2}}));
    ASSERT_EQ(el.runs.size(), 1u);
    // The run holds the whole line decoded to UTF-8; the newline ends the paragraph but adds no
    // run.
    EXPECT_EQ(std::get<page::TextRun>(el.runs[0]).text, "a&b\xEA\xB0\x80");
}

}  // namespace
