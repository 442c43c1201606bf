// Height estimates: the worked rules for paragraph slices and tables, and a sweep that keeps the
// estimates of base-size paragraphs and tables within a third and three times their laid-out
// height (it catches a points/pixels slip, nothing finer).
#include "layout/estimates.h"

#include "layout/item_layout.h"
#include "layout/items.h"
#include "support/table_element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;

// Each test builds its elements through els and estimates them with this style's font_px and
// text_size, so every expected height below is counted in the pixels those two fields give.
struct Estimates : ::testing::Test {
    layout::PageStyle style = fixtures::page_style();
    fixtures::Elements els;

    float estimate(const std::vector<page::Element>& list, const layout::ViewItem& item, float width = 400,
                   std::uint64_t depth = 0) {
        // Depth counts how deeply the element is nested; the default of 0 means an element at the
        // top of the page.
        return layout::estimate_height(list, item, style.font_px, style.text_size, width, depth);
    }
    // The estimate of the last element's first item.
    float estimate_last(const std::vector<page::Element>& list, float width = 400, std::uint64_t depth = 0) {
        // The whole list is split, not only its last element, so that the estimate can see the
        // element before it; the margin test depends on this. The first item of the last element
        // wins, and a list giving none records a failure and yields 0 so the remaining checks
        // still run.
        const auto items = layout::split_items(list);
        for (const layout::ViewItem& item : items)
            if (item.element + 1 == list.size()) return estimate(list, item, width, depth);
        ADD_FAILURE() << "no item";
        return 0;
    }
    // One line of the base size with its leading: an empty paragraph.
    float line() { return estimate_last(fixtures::list_of(els.paragraph(""))); }

    // A slice of element 0 with both flags set; only the fifth and sixth fields vary: the slice's
    // size in bytes and its count of line breaks.
    layout::ViewItem slice(std::uint64_t size, std::uint64_t line_breaks = 0) {
        return {layout::ViewItem::SLICE, true, true, 0, {0, 0, 1, 0, size, line_breaks}};
    }
};

TEST_F(Estimates, LinesFromTheSliceSizeAtHalfATextSizePerCharacter) {
    const float l = line();
    ASSERT_GT(l, 10);
    const auto list = fixtures::list_of(els.paragraph("x"));
    // 80 pixels hold ten characters of 8 pixels.
    struct Case {
        std::uint64_t size, line_breaks;
        float lines;
    };
    // Lines are the size divided by ten characters, rounded up, with at least one line, plus one
    // per line break: 0 gives 1, 11 gives 2, 30 gives 3, and 5 bytes with 4 breaks give 1 + 4 = 5.
    for (const Case c : {Case{0, 0, 1}, Case{10, 0, 1}, Case{11, 0, 2}, Case{30, 0, 3}, Case{5, 4, 5}})
        EXPECT_FLOAT_EQ(estimate(list, slice(c.size, c.line_breaks), 80), c.lines * l)
            << "size " << c.size << ", " << c.line_breaks << " line breaks";
    // At half a pixel not even one 8-pixel character fits, so each of the 100 characters takes a
    // line; a NaN width is treated the same way.
    EXPECT_FLOAT_EQ(estimate(list, slice(100, 0), 0.5f), 100 * l) << "at least one character a line";
    EXPECT_FLOAT_EQ(estimate(list, slice(100, 0), NAN), 100 * l);

    fixtures::Para& tall = els.para();
    tall.text("x");
    tall.style().row_height = 60;  // 80 pixels
    // The 11 bytes give two lines, as above, and each line is raised to the 80-pixel minimum row
    // height: 2 × 80 = 160.
    EXPECT_FLOAT_EQ(estimate(fixtures::list_of(fixtures::Elements::take(tall)), slice(11), 80), 160)
        << "the minimum row height when taller";

    // A bad item gives a height of 0 rather than a failure: an element index past the end, or a
    // container item on an element that is a paragraph.
    EXPECT_EQ(estimate(list, {layout::ViewItem::SLICE, true, true, 1, {}}), 0) << "an index past the list";
    EXPECT_EQ(estimate(list, {layout::ViewItem::CONTAINER, false, false, 0, {}}), 0) << "not a table";
}

TEST_F(Estimates, TallImagesAddWhatTheyPassTheLineBy) {
    const float l = line();
    fixtures::Para& p = els.para();
    const props::BorderSide frame{std::nullopt, 3, 1};  // 4 pixels
    p.image(10, 100, {frame, frame, frame, frame}).text("x").image(0, 50).image(20, 5);
    const auto list = fixtures::list_of(fixtures::Elements::take(p));
    const layout::ViewItem whole{layout::ViewItem::SLICE, true, true, 0, {0, 0, 4, 0, 25, 0}};
    // Only the framed image rises above the line: 100 pixels plus 4 for each of its top and bottom
    // frames makes 108, so the slice comes to L + (108 − L) = 108.
    EXPECT_FLOAT_EQ(estimate(list, whole), l + (108 - l)) << "an image without a size is 16 tall, a short one adds nothing";
    const layout::ViewItem after{layout::ViewItem::SLICE, true, true, 0, {1, 0, 4, 0, 17, 0}};
    // Setting the slice's first field to 1 leaves the framed image out of it, so the estimate
    // falls back to a single line.
    EXPECT_FLOAT_EQ(estimate(list, after), l) << "only images in the slice";
}

TEST_F(Estimates, TopMarginsCollapseWithThePreviousParagraph) {
    // The previous paragraph ends a block with a bottom margin of 8 points, this one begins a block
    // with a top margin of 8 points.
    props::BlockStyle& ends = els.block_style();
    ends.margins.values[2] = 8;
    props::BlockStyle& begins = els.block_style();
    begins.margins.values[0] = 8;
    page::Element before = els.paragraph("before");
    // The block spans the paragraph's whole text, from 0 to text_end, so its margin sits at the
    // paragraph's end.
    before.blocks.push_back({0, before.text_end, page::BlockStyleRef(ends)});
    const auto make = [&] {
        page::Element el = els.paragraph("after");
        el.blocks.push_back({0, el.text_end, page::BlockStyleRef(begins)});
        return el;
    };
    const float after_paragraph = estimate_last(fixtures::list_of(std::move(before), make()));
    const float after_table = estimate_last(fixtures::list_of(fixtures::Elements::table(1), make()));
    const float alone = estimate_last(fixtures::list_of(els.paragraph("after")));
    EXPECT_FLOAT_EQ(after_paragraph, alone) << "no collapsed top";
    // The table ends no block, so nothing collapses, and the 8-point top margin is expected to add
    // 10 pixels.
    EXPECT_FLOAT_EQ(after_table, alone + 10) << "after a table the whole margin";
}

TEST_F(Estimates, TablesFromTheirCellsSpreadOverTheirRows) {
    const float l = line();
    // Two rows of one empty cell each, spacing 2, rules of 3 points (4 pixels): rows start at 6
    // and L + 16, the body ends at 2L + 26 less the rule below the last row.
    page::Element t = fixtures::Elements::table(1);
    // One cell in column 0 of each row, each holding an empty paragraph, which is one line L high.
    for (std::uint32_t r = 0; r < 2; ++r) fixtures::container(t).cells[fixtures::add_cell(t, 0, r)].push_back(els.paragraph(""));
    auto& table = fixtures::container(t).table;
    table.table_byte = 2;
    table.frame = 1;
    table.border_width = 3;
    auto list = fixtures::list_of(std::move(t));
    // From the comment above: the body ends at 2L + 26, and taking off the 4-pixel rule below the
    // last row leaves 2L + 22.
    EXPECT_FLOAT_EQ(estimate_last(list), 2 * l + 22);
    list[0].container->caption.push_back(els.paragraph(""));
    EXPECT_FLOAT_EQ(estimate_last(list), 3 * l + 22) << "and a caption";

    // At depth 9 the 22 pixels of spacing and rules are no longer expected; 1.2 font sizes are
    // expected in their place. At depth 8 the full table estimate still applies.
    EXPECT_FLOAT_EQ(estimate_last(list, 400, 9), 1.2f * style.font_px + 2 * l) << "nested nine levels deep";
    EXPECT_GT(estimate_last(list, 400, 8), 3 * l) << "eight levels deep is still a table";
}

TEST_F(Estimates, ATablesWidthSettingGivesItsCellsTheirWidth) {
    const float l = line();
    // One column, a cell of 100 bytes at 8 pixels a character.
    struct Case {
        const char* name;
        std::uint16_t mode, width;
        float lines;
    };
    // Mode 2 is automatic, 1 a percentage and 0 a fixed width. The 800 pixels of text take 2 lines
    // in the 400-pixel page, 4 lines in 50 percent of it (200 pixels) and 8 lines in 100 pixels. A
    // width of 0 falls back to automatic in both of the other modes.
    const Case cases[] = {
        {"automatic: the whole width", 2, 0, 2},
        {"50 percent", 1, 50, 4},
        {"percentage 0 is automatic", 1, 0, 2},
        {"fixed at 100 pixels", 0, 100, 8},
        {"fixed at 0 is automatic", 0, 0, 2},
    };
    for (const Case& c : cases) {
        page::Element t = fixtures::Elements::table(1);
        fixtures::container(t).cells[fixtures::add_cell(t, 0, 0)].push_back(els.paragraph(std::string(100, 'x')));
        fixtures::container(t).table.format.width_mode = c.mode;
        fixtures::container(t).table.format.width = c.width;
        EXPECT_FLOAT_EQ(estimate_last(fixtures::list_of(std::move(t))), c.lines * l) << c.name;
    }
}

// Builds deterministic text of at least the given number of bytes from an 18-word list, each word
// followed by a space. It can run past the requested size by up to one word and its space. The
// seed is taken by value, so callers bump it on every call to get different text.
std::string prose(std::size_t bytes, std::uint32_t seed) {
    static const char* words[] = {"the", "reader", "lays", "out", "each", "paragraph", "itself", "with", "its",
                                  "own", "line", "breaking", "and", "tables", "measured", "by", "their", "cells"};
    std::string s;
    while (s.size() < bytes) {
        // A linear congruential step modulo 2^32; the shift by 8 below drops the low bits, which
        // repeat over short periods in such a generator.
        seed = seed * 1664525u + 1013904223u;
        s += words[(seed >> 8) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    return s;
}

TEST_F(Estimates, StayWithinAThirdAndThreeTimesTheLaidOutHeight) {
    auto ctx = text::TextContext::headless();
    const auto check = [&](const std::vector<page::Element>& list, float width, const std::string& what) {
        for (const layout::ViewItem& item : layout::split_items(list)) {
            const float guess = estimate(list, item, width);
            // A real layout gives the reference height; it must be positive so that the bounds of
            // a third and three times that height can mean anything.
            const float laid = layout::layout_item(ctx, list, item, style, width, 0, width).height;
            ASSERT_GT(laid, 0) << what;
            EXPECT_GE(guess, laid / 3) << what << " at " << width;
            EXPECT_LE(guess, laid * 3) << what << " at " << width;
        }
    };
    std::uint32_t seed = 1;
    // Three widths, each with five paragraph sizes and six table shapes, so that each shape is
    // tried with both short and long lines.
    for (const float width : {160.0f, 420.0f, 900.0f}) {
        for (const std::size_t bytes : {10, 120, 900, 5000, 20000}) {
            check(fixtures::list_of(els.paragraph(prose(bytes, ++seed))), width, std::to_string(bytes) + " bytes");
        }
        for (const std::uint16_t columns : {1, 3, 6}) {
            for (const std::uint32_t rows : {1u, 4u}) {
                page::Element t = fixtures::Elements::table(columns);
                for (std::uint32_t r = 0; r < rows; ++r)
                    for (std::uint16_t c = 0; c < columns; ++c)
                        fixtures::container(t).cells[fixtures::add_cell(t, c, r)].push_back(
                            els.paragraph(prose(20 + 40 * ((r + c) % 3), ++seed)));
                // A frame with rules of width 1 makes the estimate count its rule and frame
                // pixels.
                fixtures::container(t).table.frame = 1;
                fixtures::container(t).table.border_width = 1;
                check(fixtures::list_of(std::move(t)), width,
                      std::to_string(rows) + " x " + std::to_string(columns) + " table");
            }
        }
    }
}

}  // namespace
