// Page building where the sources meet at a page's edges and at the table
// depths: tables too deep or across a page edge, failing and unsorted depth
// lists, preformatted text inside an unplaced table, a later page with what
// carries into it, image styles, page styles and backgrounds, and anchors.
#include "read/page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "page_doc.h"
#include "page_dump.h"

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace testsupport;
namespace page = qr::read::page;
namespace props = qr::read::props;
using Doc = std::shared_ptr<const qr::read::doc::Document>;

namespace {

// The one-cell table shape (class-0 entry 0 of one group, class-1 entry 0 of one cell).
void one_cell_shapes(PageDoc& d) {
    d.class0 = {one_cell_shape(0)};
    d.class1 = {one_cell_group()};
}

struct Pages {
    Doc document;
    std::vector<page::Page> pages;
};

Pages build_all(PageDoc& d) {
    Pages out;
    out.document = d.open();
    EXPECT_TRUE(out.document) << d.open_error;
    if (!out.document) return out;
    const auto& starts = page::page_starts(*out.document);
    EXPECT_TRUE(starts);
    for (std::uint32_t i = 0; starts && i < starts->size(); ++i) {
        auto p = page::build_page(out.document, i);
        EXPECT_TRUE(p) << "page " << i << ": " << p.error().fmt();
        if (!p) return out;
        out.pages.push_back(std::move(p).value());
    }
    return out;
}

std::vector<std::string> anomalies_of(const page::Page& p) {
    std::vector<std::string> out;
    for (const auto& a : p.anomalies) out.push_back(a.fmt());
    return out;
}

// Seventeen one-cell tables inside each other: depths 0 to 15 are laid out, the
// seventeenth stays paragraphs inside the sixteenth's cell.
TEST(BuildPageTables, SixteenDepthsAreLaidOutAndDeeperTextStaysParagraphs) {
    PageDoc d;
    one_cell_shapes(d);
    d.text = bytes_of(std::string(17, '\x0B') + "x" + std::string(17, '\x0C'));
    for (std::uint32_t k = 0; k < 17; ++k) one_cell_table(d, k, 35 - k, k, 0);
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    std::ostringstream want;
    for (std::uint32_t k = 0; k < 16; ++k) {
        want << std::string(2 * k, ' ') << "table [" << k << "," << 35 - k << ")\n";
        want << std::string(2 * k, ' ') << " cell 0\n";
    }
    const std::string pad(32, ' ');
    want << pad << "par [16,17) bz |\n" << pad << "par [17,19) bz | 'x't0\n";
    EXPECT_EQ(dump(built.pages[0]), want.str());
    EXPECT_TRUE(built.pages[0].anomalies.empty());
}

// A table across a page's start or end is not laid out on either page: its
// marks and text are paragraphs, split after each newline of its interior.
TEST(BuildPageTables, ATableAcrossAPageEdgeStaysParagraphsOnBothPages) {
    PageDoc d;
    one_cell_shapes(d);
    Text t;
    t.add("ab\n");
    const std::uint32_t table = t.add("\x0B" "c1\nc2\n");
    const std::uint32_t p1 = t.add("c3\nc4");
    const std::uint32_t closing = t.add("\x0C");
    t.add("z");
    d.text = t.bytes;
    d.sections[1] = rows({0, p1}, {0, 0});
    one_cell_table(d, table, closing + 1, 0, 0);
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 2u);
    EXPECT_EQ(dump(built.pages[0]),
              "par [0,3) bz | 'ab't0 | nl t0\n"
              "par [3,4) bz |\n"
              "par [4,7) bz | 'c1't0 | nl t0\n"
              "par [7,10) bz | 'c2't0 | nl t0\n");
    EXPECT_EQ(dump(built.pages[1]),
              "par [10,13) bz | 'c3't0 | nl t0\n"
              "par [13,16) bz | 'c4't0\n"
              "par [16,17) bz | 'z't0\n");
}

// The depth lists come from the groups of the second group record. A group
// that fails is reported and left out, and the groups after it move up a
// depth: here the only table left is a top-level table.
TEST(BuildPageTables, AFailingDepthIsLeftOutAndLaterDepthsMoveUp) {
    PageDoc d;
    one_cell_shapes(d);
    d.text = bytes_of("\x0B" "ab\x0C" "z");
    d.table_depths = {{rows({0}, {4})}, {rows({0}, {4}, std::vector<std::uint32_t>{0})}};
    d.instances = {{.flags = 0, .class0 = 0, .record = d.layout({}), .offset = 4}};
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    EXPECT_EQ(dump(built.pages[0]),
              "table [0,4)\n"
              " cell 0\n"
              "  par [1,3) bz | 'ab't0\n"
              "par [4,5) bz | 'z't0\n");
    EXPECT_EQ(anomalies_of(built.pages[0]),
              std::vector<std::string>{"damaged file: 04 02 of the table instances without column 2"});
}

// One depth's rows may come from several 04 02 records whose keys interleave;
// the list is sorted before the tables are placed, so none is dropped.
TEST(BuildPageTables, ADepthListOutOfOrderStillPlacesEveryTable) {
    PageDoc d;
    one_cell_shapes(d);
    d.text = bytes_of("\x0B" "a\x0C" "\x0B" "b\x0C" "\x0B" "c\x0C");
    TableRecipe first = rows({0, 6}, {3, 3}, std::vector<std::uint32_t>{0, 2});
    first.end_key = 3;
    const TableRecipe second = rows({3}, {3}, std::vector<std::uint32_t>{1});
    d.table_depths = {{first, second}};
    for (int i = 0; i < 3; ++i) d.instances.push_back({.flags = 0, .class0 = 0, .record = d.layout({}), .offset = 4});
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    EXPECT_EQ(dump(built.pages[0]),
              "table [0,3)\n cell 0\n  par [1,2) bz | 'a't0\n"
              "table [3,6)\n cell 0\n  par [4,5) bz | 'b't0\n"
              "table [6,9)\n cell 0\n  par [7,8) bz | 'c't0\n");
    EXPECT_TRUE(built.pages[0].anomalies.empty());
}

// In a table that is not laid out (its instance cannot be read), a newline
// starts a paragraph unless a preformatted block still open after it holds it.
TEST(BuildPageTables, APreformattedBlockKeepsTheNewlinesOfAnUnplacedTable) {
    PageDoc d;
    Text t;
    const std::uint32_t table = t.add("\x0B" "a\n");
    const std::uint32_t pre = t.add("p1\np2\n");
    const std::uint32_t after = t.add("b\nc");
    const std::uint32_t closing = t.add("\x0C");
    d.text = t.bytes;
    d.table_depths = {{rows({table}, {closing + 1 - table}, std::vector<std::uint32_t>{0})}};
    d.sections[7] = preformatted_rows(pre, after - pre);
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    EXPECT_EQ(dump(built.pages[0]),
              "par [0,1) bz |\n"
              "par [1,3) bz | 'a't0 | nl t0\n"
              "pre [3,9) bz | 'p1't0 br 'p2't0 | nl t0 t0\n"
              "par [9,11) bz | 'b't0 | nl t0\n"
              "par [11,13) bz | 'c't0\n");
    EXPECT_EQ(anomalies_of(built.pages[0]), std::vector<std::string>{"damaged file: table instance past the last"});
}

// The second page of three is built from the rows that reach into it from
// before its start: the paragraph style, the text style, the block range and
// the link that began on the first page; the first page's objects and image
// and the third page's are not on it. Each page has its own page style.
TEST(BuildPageTables, ALaterPageCarriesInWhatStartedBeforeIt) {
    PageDoc d;
    Text t;
    const std::uint32_t item = t.add("\x07");
    t.add("1.");
    const std::uint32_t mend = t.add("\x08");
    t.add("one\n");
    const std::uint32_t styled = t.add("Bold block ");
    const std::uint32_t link = t.add("link");
    const std::uint32_t p1 = t.add("ed on\nplain\n");
    const std::uint32_t p2 = t.add("#last\n");
    d.text = t.bytes;
    d.sections[1] = rows({0, p1, p2}, {0, 0, 0});
    d.colours = {entry({0, 0x10, 0x20, 0x30})};
    d.colour_pairs = {colour_pair(0, 1)};
    d.block_styles = {entry({1, 0, 0, 0}), entry({2, 0, 1, 0}), entry({3, 0, 0, 0})};
    d.text_styles = {entry({0x04, 0, 0, 0})};
    d.sections[2] = rows({0, styled}, {0, 3});
    d.sections[3] = rows({styled, p1 + 6}, {1, 0});
    d.sections[4] = rows({item, mend, p2}, {1, 2, 0x10000});
    d.sections[5] = rows({link}, {6}, std::vector<std::uint32_t>{p2});
    // Group 0: one page-style range per page (page 1 with a background); group 1: a block across p1.
    d.block_groups = {{rows({0, p1, p2}, {p1, p2 - p1, t.size() - p2}, std::vector<std::uint32_t>{1, 2, 3})},
                      {rows({styled}, {p1 + 6 - styled}, std::vector<std::uint32_t>{3})}};
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 3u);
    const page::Page& second = built.pages[1];
    std::ostringstream want;
    want << "par [" << p1 << "," << p1 + 6 << ") b3 blocks [" << styled << "," << p1 + 6
         << ")b3 | 'ed't1@0 ' on't1 | nl t1\n"
         << "par [" << p1 + 6 << "," << p2 << ") b3 | 'plain't0 | nl t0\n";
    EXPECT_EQ(dump(second), want.str());
    ASSERT_EQ(second.links.size(), 1u);
    EXPECT_EQ(second.links[0].start, link);
    EXPECT_EQ(second.links[0].end, link + 6);
    EXPECT_EQ(second.text_start, p1);
    EXPECT_EQ(second.text_end, p2);
    // The page styles: the second page's has the background, the others none.
    EXPECT_EQ(built.pages[0].style.alignment, 1);
    EXPECT_EQ(second.style.alignment, 2);
    EXPECT_EQ(built.pages[2].style.alignment, 3);
    EXPECT_EQ(second.background, (props::Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(built.pages[0].background, std::nullopt);
    EXPECT_EQ(built.pages[2].background, std::nullopt);
    // The link target on page 2 is an unnamed anchor there only.
    EXPECT_TRUE(second.anchors.empty());
    EXPECT_EQ(built.pages[2].anchors, (std::vector<page::PageAnchor>{{std::nullopt, p2}}));
}

// An image takes the colour of the text style at its offset; an image without
// a style has none.
TEST(BuildPageTables, AnImageRunTakesItsTextStylesColour) {
    PageDoc d;
    d.text = bytes_of("a#b#");
    d.colours = {entry({0, 0xAA, 0xBB, 0xCC})};
    d.colour_pairs = {colour_pair(1, 0)};
    d.text_styles = {entry({0, 0, 0, 1})};  // colour pair 1: text colour 1
    d.sections[3] = rows({0, 2}, {1, 0});
    d.sections[4] = rows({1, 3}, {0x10000, 0x10000});
    d.images = {ImageEntryFields{.width = 2, .height = 3}};
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    ASSERT_EQ(built.pages[0].elements.size(), 1u);
    std::vector<page::ImageRun> images;
    for (const auto& r : built.pages[0].elements[0].runs) {
        if (const auto* i = std::get_if<page::ImageRun>(&r)) images.push_back(*i);
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].colour, (props::Rgb{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(images[0].width, 2);
    EXPECT_EQ(images[0].height, 3);
    EXPECT_EQ(images[1].colour, std::nullopt);
}

// A link target at the offset of a named anchor adds no unnamed anchor there.
TEST(BuildPageTables, ATargetAtANamedAnchorIsNotListedTwice) {
    PageDoc d;
    d.text = bytes_of("see here, or there");
    d.sections[5] = rows({0, 13}, {3, 5}, std::vector<std::uint32_t>{4, 13});
    d.section16 = {namecraft::plain_chunk({{"p", {{"here", 4}}}}).build()};
    auto built = build_all(d);
    ASSERT_EQ(built.pages.size(), 1u);
    EXPECT_EQ(built.pages[0].anchors, (std::vector<page::PageAnchor>{{"here", 4}, {std::nullopt, 13}}));
}

}  // namespace
