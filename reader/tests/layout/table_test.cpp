// Table measuring services: side and padding widths, grid places and rules, narrowest and widest
// content of paragraphs and nested tables, row heights, grid positions and frame sides. The rules
// are exact integer arithmetic, so most checks are tables of worked examples.
#include "layout/table.h"

#include "layout/units.h"
#include "support/table_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using layout::EdgeWidths;

constexpr config::TextSize NORMAL{false, 2, 1};  // px(v) = floor(4v / 3)
constexpr config::TextSize LARGEST{false, 0, 4};  // px(v) = floor(v × 138 × 4 / 72)

// Argument order is width, style, then an optional colour.
props::BorderSide side(std::uint8_t width, std::uint8_t style, std::optional<props::Rgb> colour = std::nullopt) {
    return {colour, width, style};
}

TEST(TableWidths, BorderTableBorderAndPaddingConverters) {
    const props::Borders sides = {side(3, 1), side(0, 1), side(2, 0), side(0, 0)};
    // Block borders need both width and style: 3 points gives 4 pixels, and the styled side of
    // width 0 and the unstyled side of 2 give nothing.
    EXPECT_EQ(layout::block_border_widths(sides, NORMAL), (EdgeWidths{4, 0, 0, 0})) << "width and style both set";
    EXPECT_EQ(layout::table_border_widths(sides, NORMAL), (EdgeWidths{4, 1, 0, 0}))
        << "a styled side of width 0 is drawn one pixel wide";
    // Padding 9 is floor(36 / 3) = 12 pixels and 255 is floor(1020 / 3) = 340.
    EXPECT_EQ(layout::padding_widths({1, 0, 9, 255}, NORMAL), (EdgeWidths{1, 0, 12, 340}));
    // With this small size, one point of padding still comes out as one pixel; zero padding stays
    // zero.
    EXPECT_EQ(layout::padding_widths({1, 0, 0, 0}, {false, 7, 1}), (EdgeWidths{1, 0, 0, 0})) << "at least a pixel";
}

TEST(TableGrid, PlacesAreClippedToTheGrid) {
    page::Element t = fixtures::Elements::table(2);
    // The grid stops at 4096 columns and 65536 rows: a start past the last column is moved to 4095
    // and its span cut to 1.
    fixtures::add_cell(t, 5000, 0, 3, 1);           // past the last column
    fixtures::add_cell(t, 4000, 70000, 500, 9);     // spans past both limits
    fixtures::add_cell(t, 1, 2, 0, 0);              // spans of 0 count as 1
    const layout::TableGrid g = layout::table_grid(fixtures::container(t), NORMAL);
    ASSERT_EQ(g.placements.size(), 3u);
    EXPECT_EQ(g.placements[0], (layout::CellPlacement{4095, 0, 1, 1}));
    // Worked: 4096 − 4000 leaves a column span of 96, and the row is clipped to 65535, the last
    // one, so its span is 1.
    EXPECT_EQ(g.placements[1], (layout::CellPlacement{4000, 65535, 96, 1}));
    EXPECT_EQ(g.placements[2], (layout::CellPlacement{1, 2, 1, 1}));
    // The grid grows past the table's two columns to cover its placements, up to its limits.
    EXPECT_EQ(g.columns, 4096u);
    EXPECT_EQ(g.rows, 65536u);

    page::Element empty = fixtures::Elements::table(7);
    const layout::TableGrid none = layout::table_grid(fixtures::container(empty), NORMAL);
    // Without cells the grid keeps the table's own column count and has no rows.
    EXPECT_EQ(none.columns, 7u) << "the table's own count without cells";
    EXPECT_EQ(none.rows, 0u);
}

TEST(TableGrid, RulesFromTheRuleMode) {
    struct Case {
        std::uint8_t frame, width;
        config::TextSize scale;
        float row_rule;
        std::uint8_t column_rule;
    };
    const Case cases[] = {
        {0x00, 3, NORMAL, 0, 0},     // mode 0: none
        {0x03, 3, NORMAL, 4, 0},     // between rows only
        {0x04, 3, NORMAL, 0, 4},     // between columns only
        {0x01, 3, NORMAL, 4, 4},     // any other mode: both
        {0xF2, 3, NORMAL, 4, 4},     // only the low four bits are the mode
        {0x01, 0, NORMAL, 1, 1},     // a width of 0 points is still one pixel
        {0x01, 48, LARGEST, 368, 255},  // the column rule stops at its byte's limit, the row rule does not
    };
    for (const Case& c : cases) {
        page::Element t = fixtures::Elements::table(1);
        fixtures::container(t).table.frame = c.frame;
        fixtures::container(t).table.border_width = c.width;
        // Spacing comes from the table byte unscaled in every case: 5 stays 5.
        fixtures::container(t).table.table_byte = 5;
        const layout::TableGrid g = layout::table_grid(fixtures::container(t), c.scale);
        SCOPED_TRACE(::testing::Message() << "frame " << int(c.frame) << " width " << int(c.width));
        EXPECT_EQ(g.row_rule, c.row_rule);
        EXPECT_EQ(g.column_rule, c.column_rule);
        EXPECT_EQ(g.spacing, 5);
    }
}

TEST(TableGrid, CellInsetsAreBordersPlusPadding) {
    page::Element t = fixtures::Elements::table(1);
    const std::size_t i = fixtures::add_cell(t, 0, 0);
    auto& f = fixtures::container(t).table.cells[i].format;
    // Cell sides are top, right, bottom, left; the right side has no style.
    f.borders = {side(3, 1), side(3, 0), side(0, 1), side(6, 1)};
    f.padding = {3, 6, 0, 0};
    fixtures::container(t).table.format.borders = {side(6, 1), {}, {}, side(1, 0x90)};
    const layout::TableGrid g = layout::table_grid(fixtures::container(t), NORMAL);
    // Worked: top 3 points gives 4 plus padding 4 = 8; the unstyled right adds only its 8 of
    // padding; the bottom's width 0 and padding 0 give 0; the left's 6 points give 8.
    EXPECT_EQ(g.cell_insets[0], (EdgeWidths{8, 8, 0, 8}));
    // The table's top of 6 points is 8 pixels and its left side, with an unpainted style, still
    // takes one pixel.
    EXPECT_EQ(g.border, (EdgeWidths{8, 0, 0, 1})) << "an unpainted side takes room";
}

struct Measuring : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    layout::PageStyle style = fixtures::page_style();
    fixtures::Elements els;

    // Returns the narrowest and widest widths of a list of elements; defaults to a room of 400 and
    // depth 1.
    std::pair<float, float> widths(const std::vector<page::Element>& list, float available = 400,
                                   std::uint64_t depth = 1) {
        return layout::content_widths(ctx, list, style, depth, available);
    }
};

TEST_F(Measuring, TheWidestWordGivesWayToTheRoomThereIs) {
    fixtures::Para& probe = els.para();
    probe.text("m");
    const text::FontId font = probe.job(style).job.sections[0].format.font_id;
    // The advance of one 'm', used to build words of a known width.
    const float m = ctx.fonts->glyph_advance(font, U'm');
    ASSERT_GT(m, 1);
    const int n = static_cast<int>(std::ceil(150 / m));  // a word of about 150 pixels
    // The expected word width is n advances rounded to a thirty-second of a pixel.
    const float word = std::round(static_cast<float>(n) * m * 32) / 32;
    ASSERT_GT(word, 100);

    const std::string text = "ab " + std::string(static_cast<std::size_t>(n), 'm') + " cd";
    const auto list = fixtures::list_of(els.paragraph(text));
    struct Case {
        float available, narrowest;
    };
    // Worked: the narrowest is 98 at rooms of 90 and 100.5, 99 (or the word if narrower) at 101,
    // and the whole word at 400.
    for (const Case& c : {Case{90, 98}, Case{100.5f, 98}, Case{101, std::min(word, 99.0f)}, Case{400, word}}) {
        const auto [lo, hi] = widths(list, c.available);
        EXPECT_FLOAT_EQ(lo, c.narrowest) << "available " << c.available;
        EXPECT_GT(hi, word) << "the unwrapped line holds every word";
    }

    const auto short_words = fixtures::list_of(els.paragraph("mm mmm m"));
    // A room of 90 does not narrow words that already fit: the narrowest is the longest word,
    // three m's.
    EXPECT_FLOAT_EQ(widths(short_words, 90).first, std::round(3 * m * 32) / 32) << "short words keep their width";
}

TEST_F(Measuring, ANoBreakSpaceJoinsWordsAndAPreformattedParagraphCannotWrap) {
    const auto joined = fixtures::list_of(els.paragraph("mmm\u00A0mmm mm"));
    const auto apart = fixtures::list_of(els.paragraph("mmm mmm mm"));
    // The no-break space makes "mmm mmm" one unbreakable piece, more than twice the three m's that
    // are the widest word without it.
    EXPECT_GT(widths(joined).first, 1.9f * widths(apart).first);

    fixtures::Para& p = els.para();
    p.text("aaa bbb ccc");
    p.el.kind = page::ElementKind::Preformatted;
    const auto pre = fixtures::list_of(fixtures::Elements::take(p));
    const auto [lo, hi] = widths(pre);
    EXPECT_GT(lo, 0);
    EXPECT_EQ(lo, hi) << "the narrowest width of preformatted text is its whole width";
}

TEST_F(Measuring, ImagesInsetsAndMarkersWidenTheParagraph) {
    fixtures::Para& p = els.para();
    p.text("a ").image(300, 10);
    // Margins are stored from index 0 as top, right, bottom, left: right 3 points is 4 pixels and
    // left 6 is 8.
    p.style().margins.values = {0, 3, 0, 6, 0, 0, 0, 0};  // right 3, left 6 points
    p.style().padding = {0, 3, 0, 0};
    const auto list = fixtures::list_of(fixtures::Elements::take(p));
    const auto [lo, hi] = widths(list);
    // 8 + 4 of margin, 4 of right padding and the 300-pixel image.
    EXPECT_FLOAT_EQ(lo, 8 + 4 + 4 + 300) << "the widest image plus the paragraph's own room";
    EXPECT_GT(hi, lo);

    fixtures::Para& item = els.para();
    item.text("x");
    const float plain = widths(fixtures::list_of(fixtures::Elements::take(item))).first;
    fixtures::Para& listed = els.para();
    listed.text("x");
    listed.el.marker.what = page::ListMarker::Bullet{};
    // Only the bullet differs from the plain item, so the 16 extra pixels are the list indent.
    EXPECT_FLOAT_EQ(widths(fixtures::list_of(fixtures::Elements::take(listed))).first, plain + 16)
        << "a list item's indent of 12 points";

    // An empty list and a paragraph without text both measure nothing.
    EXPECT_EQ(widths({}), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(widths(fixtures::list_of(els.paragraph(""))), (std::pair<float, float>{0, 0})) << "no text, no width";
}

TEST_F(Measuring, ACaptionAsksForItsNarrowestWidthOverAllColumns) {
    page::Element t = fixtures::Elements::table(3);
    for (std::uint16_t c = 0; c < 3; ++c) fixtures::add_cell(t, c, 0);
    fixtures::Para& cap = els.para();
    cap.image(300, 10).text(" a long caption text");
    fixtures::container(t).caption.push_back(fixtures::Elements::take(cap));
    const layout::TableMeasure m = layout::measure_table(ctx, fixtures::container(t), style, 0, 400);
    // The caption's request is added after the three cell requests.
    ASSERT_EQ(m.cell_widths.size(), 4u);
    const layout::CellWidth& c = m.cell_widths.back();
    EXPECT_EQ(c.first, 0u);
    EXPECT_EQ(c.span, 3u);
    // The caption asks for its narrowest width, the 300-pixel image, as both its minimum and
    // maximum, over all three columns from column 0.
    EXPECT_FLOAT_EQ(c.min, 300);
    EXPECT_FLOAT_EQ(c.max, 300);
    EXPECT_EQ(c.kind, 0);

    page::Element empty = fixtures::Elements::table(0);
    empty.container->caption.push_back(els.paragraph("caption"));
    EXPECT_TRUE(layout::measure_table(ctx, fixtures::container(empty), style, 0, 400).cell_widths.empty())
        << "no columns, no caption request";
}

// Cell a has padding and the no-wrap flag; cell b is empty with a fixed width of 77.
TEST_F(Measuring, CellRequestsCarryInsetsAndWidthSettings) {
    page::Element t = fixtures::Elements::table(2);
    const std::size_t a = fixtures::add_cell(t, 0, 0);
    const std::size_t b = fixtures::add_cell(t, 1, 0);
    auto& c = fixtures::container(t);
    c.cells[a].push_back(els.paragraph("two words"));
    c.table.cells[a].format.padding = {0, 3, 0, 6};
    c.table.cells[a].format.cell_flags = 0x04;
    c.table.cells[b].format.width_mode = 0;
    c.table.cells[b].format.width = 77;
    const layout::TableMeasure m = layout::measure_table(ctx, c, style, 0, 400);
    const auto [lo, hi] = widths(c.cells[a]);
    // Right padding 3 points (4 pixels) plus left 6 (8 pixels) adds 12 to both of the content's
    // widths.
    EXPECT_FLOAT_EQ(m.cell_widths[a].min, lo + 12);
    EXPECT_FLOAT_EQ(m.cell_widths[a].max, hi + 12);
    EXPECT_EQ(m.cell_widths[a].nowrap, 1);
    EXPECT_EQ(m.cell_widths[a].kind, 0);
    EXPECT_EQ(m.cell_widths[b].kind, 1);
    EXPECT_EQ(m.cell_widths[b].fixed, 77);
    EXPECT_EQ(m.cell_widths[b].min, 0) << "an empty cell";
}

TEST_F(Measuring, NestedTablesAddTheirBordersSpacingAndMargins) {
    // One column of 11 pixels (padding only), spacing 2, rule 1: total min 11 + 4 + 2, max 11 + 8 + 2;
    // borders 8 + 4, margins 4 + 0.
    page::Element t = fixtures::Elements::table(1);
    const std::size_t i = fixtures::add_cell(t, 0, 0);
    auto& c = fixtures::container(t);
    c.table.cells[i].format.padding = {0, 5, 0, 4};  // 6 + 5 pixels
    c.table.table_byte = 2;
    c.table.frame = 1;
    c.table.border_width = 0;
    c.table.format.borders = {props::BorderSide{}, side(3, 1), props::BorderSide{}, side(6, 1)};  // right 4, left 8
    c.style.margins.values = {0, 3, 0, 0xFD, 0, 0, 0, 0};         // right 3 points, left negative
    const auto list = fixtures::list_of(std::move(t));
    // Worked: min 11 + 4 + 2 = 17 plus borders 12 plus the right margin 4 = 33; max 21 + 12 + 4 =
    // 37; the negative left margin counts as 0.
    EXPECT_EQ(widths(list, 400, 1), (std::pair<float, float>{33, 37}));

    // Changes the table inside the list in place, so the next measurements see it.
    list[0].container->table.format.width_mode = 0;
    list[0].container->table.format.width = 500;
    // The fixed 500 plus the 4-pixel margin becomes the widest, while the narrowest stays 33.
    EXPECT_EQ(widths(list, 400, 1), (std::pair<float, float>{33, 504})) << "a fixed width is its widest";
    list[0].container->table.format.width = 5;
    // A fixed width below the narrowest gives 33 for both.
    EXPECT_EQ(widths(list, 400, 1), (std::pair<float, float>{33, 33})) << "never narrower than its narrowest";

    // At depth 9 both widths are four times the font size plus the 4-pixel margin.
    EXPECT_EQ(widths(list, 400, 9), (std::pair<float, float>{4 * style.font_px + 4, 4 * style.font_px + 4}))
        << "too deep: four text sizes";
}

TEST(RowHeights, SingleRowsFirstThenSpansSmallestFirst) {
    struct Case {
        const char* name;
        std::uint64_t rows;
        std::vector<layout::RowRequest> requests;
        float gap;
        std::vector<float> want;
    };
    // Worked: a span of two rows with a gap of 2 needs 10, so (10 − 2) / 2 = 4 each; a single row
    // of 8 leaves 20 − 8 = 12 short, 6 to each row: 14 and 6.
    const Case cases[] = {
        {"a span spreads what its rows lack", 2, {{0, 2, 10}}, 2, {4, 4}},
        {"rows tall enough take nothing", 2, {{0, 1, 6}, {1, 1, 6}, {0, 2, 10}}, 2, {6, 6}},
        {"only what is lacking", 2, {{0, 1, 8}, {0, 2, 20}}, 0, {14, 6}},
        {"span 2 before span 3, whatever the order", 3, {{0, 3, 30}, {0, 2, 40}}, 0, {20, 20, 0}},
        {"a span from the last row counts for that row", 2, {{1, 4, 9}}, 0, {0, 9}},
        {"a span past the end is cut", 3, {{1, 5, 10}}, 0, {0, 5, 5}},
        {"requests past the rows are dropped", 2, {{2, 1, 50}, {5, 2, 50}}, 0, {0, 0}},
        {"a span of 0 is a single row", 2, {{0, 0, 7}}, 0, {7, 0}},
        {"NaN never wins", 1, {{0, 1, NAN}, {0, 1, 3}}, 0, {3}},
        {"no rows", 0, {{0, 1, 3}}, 0, {}},
    };
    // Each case checks the whole list of heights, one per row.
    for (const Case& c : cases) EXPECT_EQ(layout::row_heights(c.rows, c.requests, c.gap), c.want) << c.name;
}

TEST(GridOffsets, SpacingGivesEachCellItsOwnRules) {
    const std::vector<float> sizes = {10, 20};
    // Worked: with spacing 2 and rule 1, 3 = 2 + 1, 17 = 3 + 10 + 1 + 2 + 1 and 41 = 17 + 20 + 1 +
    // 2 + 1; without spacing 11 = 0 + 10 + 1 and 32 = 11 + 20 + 1.
    EXPECT_EQ(layout::grid_offsets(0, sizes, 2, 1), (std::vector<float>{3, 17, 41}));
    EXPECT_EQ(layout::grid_offsets(0, sizes, 0, 1), (std::vector<float>{0, 11, 32}));
    // With no sizes a single offset remains: 5 + 2 + 1 = 8.
    EXPECT_EQ(layout::grid_offsets(5, {}, 2, 1), (std::vector<float>{8}));
}

TEST(TableEdges, DrawnSidesTopBottomLeftRight) {
    const props::Rgb red{255, 0, 0}, blue{0, 0, 255};
    // Sides are stored top, right, bottom, left, but the edges come back top, bottom, left, right.
    const props::Borders sides = {side(3, 1, red), side(6, 1, blue), side(0, 1, red), side(3, 1, blue)};
    const auto edges = layout::table_edges(sides, NORMAL, {{0, 0}, {100, 50}});
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0].rect, (gfx::Rect{{0, 0}, {100, 4}}));
    EXPECT_EQ(edges[1].rect, (gfx::Rect{{0, 49}, {100, 50}})) << "a styled side of width 0 is one pixel";
    EXPECT_EQ(edges[2].rect, (gfx::Rect{{0, 0}, {4, 50}}));
    // The right edge comes from index 1: 6 points is 8 pixels, from x = 92 to 100.
    EXPECT_EQ(edges[3].rect, (gfx::Rect{{92, 0}, {100, 50}}));
    EXPECT_EQ(edges[0].colour, red);
    EXPECT_EQ(edges[3].colour, blue);

    // The unpainted style, the missing colour and style 0 drop three sides, leaving the blue left
    // side.
    const props::Borders hidden = {side(3, 0x90, red), side(3, 1), side(3, 0, red), side(3, 1, blue)};
    const auto kept = layout::table_edges(hidden, NORMAL, {{0, 0}, {100, 50}});
    ASSERT_EQ(kept.size(), 1u) << "unpainted, colourless and unstyled sides are not drawn";
    EXPECT_EQ(kept[0].rect, (gfx::Rect{{0, 0}, {4, 50}}));
}

}  // namespace
