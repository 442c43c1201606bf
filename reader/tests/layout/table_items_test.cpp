// Table items: column widths from the measured columns and the table's width setting, captions
// above and below, rules by spacing and rule mode, cell borders and backgrounds, the dark theme,
// and the geometry of generated tables (spans, spacing, rule modes, captions, nesting to depth 9).
#include "layout/table_items.h"

#include "layout/item_layout.h"
#include "layout/table.h"
#include "support/table_element.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;
using layout::LaidOutTable;

// The largest text size; at this size a point width turns into more pixels than a byte can hold,
// which the rule-width test relies on.
constexpr config::TextSize LARGEST{false, 0, 4};

// Each test gets a fresh text context, the default page style and an element factory; tests that
// change `style` do so before calling `lay`, which reads the fixture's style at each call.
struct TableItems : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    layout::PageStyle style = fixtures::page_style();
    fixtures::Elements els;

    // Lays out the table's container in `available` pixels; `outer` defaults to 800, and the
    // generated-table test passes the same value for both.
    LaidOutTable lay(const page::Element& t, float available, float outer = 800) {
        return layout::layout_table(ctx, *t.container, style, available, 0, outer);
    }
    // A one-row table of the given cell texts.
    page::Element row_of(const std::vector<std::string>& texts) {
        // One column per text: cell i sits at column i, row 0, and holds one paragraph, so cell
        // index and column index coincide.
        page::Element t = fixtures::Elements::table(static_cast<std::uint16_t>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            fixtures::container(t).cells[fixtures::add_cell(t, static_cast<std::uint16_t>(i), 0)].push_back(
                els.paragraph(texts[i]));
        return t;
    }
    // The columns the table's cells ask for.
    layout::ColumnWidths columns_of(const page::Element& t) {
        // Measures with the same style and a room of 800, then reduces the cell requests to
        // per-column minima and maxima, the figures the layout tests compare cell boxes against.
        const layout::TableMeasure m = layout::measure_table(ctx, *t.container, style, 0, 800);
        return layout::distribute(static_cast<std::uint16_t>(m.columns), m.cell_widths, m.spacing, m.column_rule);
    }
    // Cells come back in the order they were added, so for `row_of` tables index i is column i.
    static float box_width(const LaidOutTable& t, std::size_t i) { return t.cells[i].cell_box.width(); }
};

TEST_F(TableItems, AnAutomaticTableGetsItsMaximaWhenTheyFitElseSharesOfTheRoomBetween) {
    const page::Element t = row_of({"a few short words", "one more cell of words here", "x"});
    const layout::ColumnWidths cols = columns_of(t);
    std::int64_t sum_min = 0, sum_max = 0;
    for (const auto& c : cols.columns) sum_min += c.min, sum_max += c.max;
    // The gap between minima and maxima must exceed 40 so the 37 extra pixels below land strictly
    // between the two totals.
    ASSERT_LT(sum_min + 40, sum_max);

    // Ten pixels more than the maxima need: each column gets exactly its maximum and the table is
    // only as wide as the maxima, not the room.
    const LaidOutTable wide = lay(t, static_cast<float>(sum_max + 10));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(box_width(wide, i), cols.columns[i].max) << "column " << i;
    EXPECT_FLOAT_EQ(wide.width, static_cast<float>(sum_max));
    EXPECT_FALSE(wide.overflows);

    // The extra room is shared in proportion to each column's max − min with integer division, so
    // each column may fall one pixel short of its exact share and the pixels rounded away are
    // handed back.
    const std::int64_t extra = 37;
    const LaidOutTable narrow = lay(t, static_cast<float>(sum_min + extra));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cols.columns[i];
        // For example, a column holding half the total gap gets 37 / 2 = 18 here, and the pixel
        // left over goes to some column.
        const std::int64_t share = (c.max - c.min) * extra / (sum_max - sum_min);
        const float w = box_width(narrow, i);
        EXPECT_GE(w, static_cast<float>(c.min + share)) << "column " << i;
        EXPECT_LE(w, static_cast<float>(c.min + share + 1)) << "column " << i << ": at most one rounded-away pixel";
        // Widths are whole pixels, so the cast loses nothing and the sum must equal the room
        // exactly.
        total += static_cast<std::int64_t>(w);
    }
    EXPECT_EQ(total, sum_min + extra) << "the room is handed out whole";

    // Ten pixels is below the sum of the minima: every column keeps its minimum and the table
    // reports an overflow.
    const LaidOutTable tight = lay(t, 10);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(box_width(tight, i), cols.columns[i].min);
    EXPECT_TRUE(tight.overflows);

    // Half a pixel past the room is tolerated, more is an overflow.
    const LaidOutTable within = lay(t, static_cast<float>(sum_min) - 0.4f);
    // At 0.4 short the table keeps the width of its minima rather than shrinking to the room.
    EXPECT_FLOAT_EQ(within.width, static_cast<float>(sum_min));
    EXPECT_FALSE(within.overflows);
    EXPECT_TRUE(lay(t, static_cast<float>(sum_min) - 0.6f).overflows);
}

// Width mode 0 is a fixed pixel width and mode 1 a percentage of the room; for instance 50 percent
// of 401 is 200.5, expected as 200.
TEST_F(TableItems, FixedAndPercentageWidths) {
    struct Case {
        const char* name;
        std::uint16_t mode, width;
        float available;
        float want;
        bool overflows;
        // Zero means no frame; 3 points is the only frame the cases use.
        std::uint8_t frame_pt = 0;
    };
    // want -1: the column's maximum, -2: its minimum (plus the frame).
    const Case cases[] = {
        {"fixed 300 in 200 keeps its 300", 0, 300, 200, 300, true},
        {"fixed 300 in 500", 0, 300, 500, 300, false},
        {"fixed 300 counts its frame in", 0, 300, 500, 300, false, 3},
        {"fixed narrower than its frame takes its narrowest", 0, 6, 500, -2, false, 3},
        {"50 percent of 401", 1, 50, 401, 200, false},
        {"percentage 0 is automatic", 1, 0, 401, -1, false},
        {"a percentage past 100 stops at the 16-bit width", 1, 60000, 800, 65535, true},
    };
    // Each case builds a fresh one-cell table, so no setting carries over from the case before.
    for (const Case& c : cases) {
        page::Element t = row_of({"cell"});
        fixtures::container(t).table.format.width_mode = c.mode;
        fixtures::container(t).table.format.width = c.width;
        float frame = 0;
        if (c.frame_pt != 0) {
            // Left and right sides of 4 pixels each.
            fixtures::container(t).table.format.borders[1] = {props::Rgb{0, 0, 0}, c.frame_pt, 1};
            fixtures::container(t).table.format.borders[3] = {props::Rgb{0, 0, 0}, c.frame_pt, 1};
            // Two 4-pixel sides; only the -1 and -2 wants add it, as when a fixed width of 6 is
            // narrower than this 8-pixel frame and the table takes 8 plus the column's minimum.
            frame = 8;
        }
        const LaidOutTable out = lay(t, c.available);
        const layout::ColumnWidth column = columns_of(t).columns[0];
        // Decodes the sentinel wants: a non-negative want is taken as it is, -1 gives frame +
        // column maximum, -2 gives frame + column minimum.
        const float want = c.want >= 0 ? c.want : frame + static_cast<float>(c.want == -1 ? column.max : column.min);
        EXPECT_FLOAT_EQ(out.width, want) << c.name;
        // The table's extent is expected to equal its width in every case.
        EXPECT_FLOAT_EQ(out.extent, want) << c.name;
        EXPECT_EQ(out.overflows, c.overflows) << c.name;
    }
}

TEST_F(TableItems, EqualColumnsShareTheExtraRoomAndTheFirstTakesTheRest) {
    // Three empty cells whose padding asks for 12 pixels each; a fixed width of 43 leaves 7 more.
    page::Element t = fixtures::Elements::table(3);
    for (std::uint16_t c = 0; c < 3; ++c)
        fixtures::container(t).table.cells[fixtures::add_cell(t, c, 0)].format.padding = {0, 6, 0, 3};
    // Worked: 3 × 12 = 36 of the fixed 43, 7 pixels over; 7 / 3 gives 2 each with 1 left, which
    // goes to the first column: 15, 14, 14.
    fixtures::container(t).table.format.width_mode = 0;
    fixtures::container(t).table.format.width = 43;
    const LaidOutTable out = lay(t, 400);
    EXPECT_EQ((std::vector<float>{box_width(out, 0), box_width(out, 1), box_width(out, 2)}),
              (std::vector<float>{15, 14, 14}));
}

// The pixels the shares round away go to the first columns that can grow: never to a column of a
// fixed width, nor to an empty one.
TEST_F(TableItems, LeftoverPixelsSkipFixedAndEmptyColumns) {
    page::Element t = fixtures::Elements::table(4);
    auto& c = fixtures::container(t);
    // An empty cell gives its column a maximum of 0, which the asserts below check.
    fixtures::add_cell(t, 0, 0);  // empty
    const std::size_t fixed = fixtures::add_cell(t, 1, 0);
    c.cells[fixed].push_back(els.paragraph("x"));
    // A fixed width on the cell makes its whole column fixed.
    c.table.cells[fixed].format.width_mode = 0;
    c.table.cells[fixed].format.width = 20;
    c.cells[fixtures::add_cell(t, 2, 0)].push_back(els.paragraph("some words that can wrap"));
    c.cells[fixtures::add_cell(t, 3, 0)].push_back(els.paragraph("more words that can wrap too"));
    const layout::ColumnWidths cols = columns_of(t);
    ASSERT_EQ(cols.columns[0].max, 0);
    ASSERT_TRUE(cols.columns[1].fixed);
    std::int64_t sum_min = 0, sum_max = 0;
    for (const auto& col : cols.columns) sum_min += col.min, sum_max += col.max;
    // Only columns 2 and 3 have room to grow between their minimum and maximum.
    const std::int64_t d2 = cols.columns[2].max - cols.columns[2].min, d3 = cols.columns[3].max - cols.columns[3].min;
    // The first extra room whose shares leave a pixel over.
    std::int64_t extra = 1;
    while (d2 * extra / (sum_max - sum_min) + d3 * extra / (sum_max - sum_min) == extra) ++extra;
    // The extra must stay inside the gap between the totals, so the table lies strictly between
    // its minima and maxima.
    ASSERT_LT(extra, sum_max - sum_min);

    c.table.format.width_mode = 0;
    // A fixed table width of exactly the minima plus that extra.
    c.table.format.width = static_cast<std::uint16_t>(sum_min + extra);
    const LaidOutTable out = lay(t, 800);
    EXPECT_FLOAT_EQ(box_width(out, 0), 0) << "the empty column";
    EXPECT_FLOAT_EQ(box_width(out, 1), static_cast<float>(cols.columns[1].min)) << "the fixed column";
    // The leftover pixel passes over the empty column 0 and the fixed column 1 and lands on column
    // 2.
    EXPECT_FLOAT_EQ(box_width(out, 2),
                    static_cast<float>(cols.columns[2].min + d2 * extra / (sum_max - sum_min) + 1))
        << "the first column that can grow takes the pixel";
    EXPECT_FLOAT_EQ(out.width, static_cast<float>(sum_min + extra));
}

// The room outside the columns: spacing on both outer edges and between, and rules beside every
// cell with spacing or between cells without. A fixed width holds it exactly, and an automatic
// table gets its maxima from exactly that room on.
TEST_F(TableItems, TheRoomOutsideTheColumnsCountsSpacingAndRules) {
    struct Case {
        const char* name;
        // `spacing` goes into the table byte and `mode` into the frame field, the rule mode.
        std::uint8_t spacing, mode;
    };
    const Case cases[] = {
        {"rules between cells", 0, 1},
        {"vertical rules only", 0, 4},
        {"spacing only", 3, 0},
        {"spacing and rules", 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        page::Element t = row_of({"one two", "three four five", "six"});
        auto& table = fixtures::container(t).table;
        table.table_byte = k.spacing;
        table.frame = k.mode;
        // Two points, the same rule width in every case.
        table.border_width = 2;  // points
        const layout::ColumnWidths cols = columns_of(t);
        std::int64_t sum_max = 0;
        for (const auto& col : cols.columns) sum_max += col.max;

        // With 2000 pixels every column reaches its maximum, and the table's width shows the room
        // taken by spacing and rules beyond the maxima.
        const LaidOutTable roomy = lay(t, 2000);
        for (std::size_t i = 0; i < 3; ++i) ASSERT_FLOAT_EQ(box_width(roomy, i), cols.columns[i].max);
        const float needed = roomy.width;
        ASSERT_GT(needed, static_cast<float>(sum_max));
        // Laid out in exactly that width, the columns still get their maxima; one pixel less
        // shrinks the table by that pixel without overflowing.
        const LaidOutTable exact = lay(t, needed);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(box_width(exact, i), cols.columns[i].max) << i;
        EXPECT_FLOAT_EQ(exact.width, needed);
        const LaidOutTable short_by_one = lay(t, needed - 1);
        EXPECT_FLOAT_EQ(short_by_one.width, needed - 1);
        EXPECT_FALSE(short_by_one.overflows);

        // A fixed width of 400 is held exactly whatever the spacing and rules.
        table.format.width_mode = 0;
        table.format.width = 400;
        EXPECT_FLOAT_EQ(lay(t, 800).width, 400);
    }
}

TEST_F(TableItems, TheCaptionLiesAboveOrBelowAndCountsOnce) {
    // Caption flag 2 puts the caption below the body; flags 0 and 1 both put it above.
    for (const std::uint8_t flag : {0, 1, 2}) {
        page::Element t = row_of({"body cell"});
        auto& c = fixtures::container(t);
        c.table.caption_flag = flag;
        c.caption.push_back(els.paragraph("caption line"));
        // Border index 3 is the left side; the caption is expected to start just past it.
        c.table.format.borders[3] = {props::Rgb{0, 0, 0}, 3, 1};  // a left frame of 4 pixels
        const LaidOutTable out = lay(t, 400);
        ASSERT_EQ(out.caption_items.size(), 1u);
        const float h = out.caption_items[0].item.height;
        ASSERT_GT(h, 0);
        // The body runs from `offset.y` to `body_bottom`, so the table's height is the body plus
        // the caption counted once.
        const float body = out.body_bottom - out.offset.y;
        EXPECT_FLOAT_EQ(out.height, h + body) << "flag " << int(flag);
        EXPECT_FLOAT_EQ(out.caption_items[0].item.text_offset.x, 4) << "moved right past the frame";
        // A caption below starts where the body ends and leaves the body at the top; above, the
        // body and its first row move down by the caption's height.
        if (flag == 2) {
            EXPECT_FLOAT_EQ(out.offset.y, 0);
            EXPECT_FLOAT_EQ(out.caption_items[0].y, out.body_bottom);
            EXPECT_FLOAT_EQ(out.cells[0].cell_box.min.y, 0);
        } else {
            EXPECT_FLOAT_EQ(out.offset.y, h);
            EXPECT_FLOAT_EQ(out.caption_items[0].y, 0);
            EXPECT_FLOAT_EQ(out.cells[0].cell_box.min.y, h) << "the rows start below the caption";
        }
    }
}

// A 2 × 2 grid of equal cells with rules of 1 point (1 pixel).
struct RuleCase {
    // `mode` is the rule mode, `width` the rule width in points and `spacing` the table byte; the
    // last three are the expected rule count and its split into 1-pixel-high and 1-pixel-wide
    // rules.
    const char* name;
    std::uint8_t mode, width, spacing;
    std::size_t rules;
    int horizontal, vertical;
};

TEST_F(TableItems, RulesStandBetweenCellsOrAllRoundWithSpacing) {
    // Without spacing each of the four cells gets a rule on its one inner horizontal side and its
    // one inner vertical side, 4 + 4 = 8; with spacing every side of every cell, 4 × 4 = 16.
    const RuleCase cases[] = {
        {"between cells only", 1, 1, 0, 8, 4, 4},
        {"every side with spacing", 1, 1, 2, 16, 8, 8},
        {"mode 3: horizontal only", 3, 1, 0, 4, 4, 0},
        {"mode 4: vertical only", 4, 1, 0, 4, 0, 4},
        {"mode 0: none", 0, 1, 0, 0, 0, 0},
        {"width 0: none", 1, 0, 0, 0, 0, 0},
    };
    for (const RuleCase& c : cases) {
        page::Element t = fixtures::Elements::table(2);
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint16_t col = 0; col < 2; ++col)
                fixtures::container(t).cells[fixtures::add_cell(t, col, r)].push_back(els.paragraph("cell"));
        auto& table = fixtures::container(t).table;
        table.frame = c.mode;
        table.border_width = c.width;
        table.table_byte = c.spacing;
        // Style 0 on this side keeps it from being drawn as a frame while its colour is what the
        // rules are expected to take.
        table.format.borders[0] = {props::Rgb{200, 0, 0}, 0, 0};  // the rules' colour; no frame side
        const LaidOutTable out = lay(t, 400);
        EXPECT_EQ(out.rules.size(), c.rules) << c.name;
        int horizontal = 0, vertical = 0;
        for (const layout::TableRect& r : out.rules) {
            // A rule counts as horizontal or vertical by its 1-pixel thickness.
            const bool across = r.rect.height() == 1 && r.rect.width() > 1;
            const bool down = r.rect.width() == 1 && r.rect.height() > 1;
            horizontal += across;
            vertical += down;
            EXPECT_TRUE(r.has_colour && r.colour == Color32::from_rgb(200, 0, 0)) << c.name;
            // Without spacing no rule lies along the table's outer edges.
            if (c.spacing == 0 && across) {
                EXPECT_TRUE(r.rect.min.y > 0 && r.rect.max.y < out.body_bottom) << c.name;
            }
            if (c.spacing == 0 && down) {
                EXPECT_TRUE(r.rect.min.x > 0 && r.rect.max.x < out.width) << c.name;
            }
        }
        EXPECT_EQ(horizontal, c.horizontal) << c.name;
        EXPECT_EQ(vertical, c.vertical) << c.name;
    }
}

TEST_F(TableItems, RulesTooWideForAByteAreDrawn255Wide) {
    style.text_size = LARGEST;
    // The font size in pixels is recomputed so it matches the new text size.
    style.font_px = layout::font_px(12, LARGEST);
    page::Element t = row_of({"a", "b"});
    fixtures::container(t).table.frame = 4;
    // Rule mode 4 draws vertical rules only, so the two cells are expected to give two.
    fixtures::container(t).table.border_width = 48;  // 368 pixels at this size
    const LaidOutTable out = lay(t, 4000);
    ASSERT_EQ(out.rules.size(), 2u);
    for (const layout::TableRect& r : out.rules) EXPECT_FLOAT_EQ(r.rect.width(), 255);
    // The 368-pixel width is cut to 255, and the gap between the two cells is exactly that width.
    EXPECT_FLOAT_EQ(out.cells[1].cell_box.min.x - out.cells[0].cell_box.max.x, 255) << "the gap is the rule";
}

TEST_F(TableItems, CellBordersBackgroundsAndPadding) {
    page::Element t = row_of({"one", "two"});
    auto& c = fixtures::container(t);
    auto& styled = c.table.cells[0].format;
    // Border index 3, the left side, has a style but no colour and width 0: it takes one pixel of
    // room but is not drawn.
    styled.borders[3] = {std::nullopt, 0, 1};                        // styled, width 0: one pixel
    styled.borders[0] = {props::Rgb{0, 0, 255}, 3, 1};               // drawn, 4 pixels
    // Padding 3 points above is 4 pixels and 6 on the left is 8.
    styled.padding = {3, 0, 0, 6};                                    // 4 above, 8 left
    styled.background = props::Rgb{250, 250, 200};
    c.table.format.background = props::Rgb{200, 250, 250};
    const LaidOutTable out = lay(t, 400);
    const layout::LaidOutCell& cell = out.cells[0];
    ASSERT_TRUE(cell.background);
    EXPECT_EQ(cell.background->colour, Color32::from_rgb(250, 250, 200));
    // The cell background starts inside the border: one pixel in from the left, four down from the
    // top.
    EXPECT_FLOAT_EQ(cell.background->rect.min.x, cell.cell_box.min.x + 1);
    EXPECT_FLOAT_EQ(cell.background->rect.min.y, cell.cell_box.min.y + 4);
    // Content sits inside both border and padding: 1 + 8 across and 4 + 4 down.
    EXPECT_FLOAT_EQ(cell.content_box.min.x, cell.cell_box.min.x + 1 + 8);
    EXPECT_FLOAT_EQ(cell.content_box.min.y, cell.cell_box.min.y + 4 + 4);
    ASSERT_EQ(out.rules.size(), 1u) << "the colourless side is not drawn";
    // The only drawn side is the top: the cell's full width and 4 pixels high from the cell's top.
    EXPECT_EQ(out.rules[0].rect, (gfx::Rect{cell.cell_box.min, {cell.cell_box.max.x, cell.cell_box.min.y + 4}}));
    ASSERT_TRUE(out.background);
    // The table background covers the whole body, from the origin to the table's width and
    // `body_bottom`.
    EXPECT_EQ(out.background->rect, (gfx::Rect{{0, 0}, {out.width, out.body_bottom}}));
    // The table's background is not repeated as a background of the unstyled cell.
    EXPECT_FALSE(out.cells[1].background);
}

TEST_F(TableItems, TheCellsParagraphsShareTheirBackground) {
    // Builds a paragraph with the given background colour.
    const auto coloured = [&](const char* text, props::Rgb rgb) {
        fixtures::Para& p = els.para();
        p.text(text);
        p.style().colours.background = rgb;
        return fixtures::Elements::take(p);
    };
    page::Element t = fixtures::Elements::table(3);
    auto& c = fixtures::container(t);
    const props::Rgb green{0, 200, 0};
    // Cell 0 has two paragraphs of the same green, cell 1 two colours, cell 2 one green and one
    // plain; only cell 0 is expected to get a shared background.
    c.cells[fixtures::add_cell(t, 0, 0)] = fixtures::list_of(coloured("one", green), coloured("two", green));
    c.cells[fixtures::add_cell(t, 1, 0)] = fixtures::list_of(coloured("one", green), coloured("two", {1, 2, 3}));
    c.cells[fixtures::add_cell(t, 2, 0)] = fixtures::list_of(coloured("one", green), els.paragraph("plain"));
    const LaidOutTable out = lay(t, 400);
    ASSERT_TRUE(out.cells[0].paragraph_background);
    EXPECT_EQ(out.cells[0].paragraph_background->colour, Color32::from_rgb(0, 200, 0));
    const auto& items = out.cells[0].items;
    const gfx::Vec2 origin{out.cells[0].content_box.min.x, out.cells[0].content_box.min.y};
    EXPECT_EQ(out.cells[0].paragraph_background->rect,
              items[0].item.content_rect.union_with(items[1].item.content_rect.translate({0, items[1].y})).translate(origin));
    EXPECT_FALSE(out.cells[1].paragraph_background) << "two colours";
    EXPECT_FALSE(out.cells[2].paragraph_background) << "a paragraph without one";
}

// [SECTION] Generated tables

struct Generated {
    // Both are references, so the factory and the generator must outlive this object.
    fixtures::Elements& els;
    std::mt19937& rng;

    // Inclusive on both ends.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A grid of cells with spans that never overlap, random settings, and nested tables down to
    // `deepest` levels below this one.
    page::Element table(int deepest) {
        // One to four rows and columns.
        const int rows = pick(1, 4), cols = pick(1, 4);
        page::Element t = fixtures::Elements::table(static_cast<std::uint16_t>(cols));
        auto& c = fixtures::container(t);
        // Marks the grid slots already covered, row-major at r × cols + col.
        std::vector<bool> taken(static_cast<std::size_t>(rows * cols));
        for (int r = 0; r < rows; ++r) {
            for (int col = 0; col < cols; ++col) {
                if (taken[static_cast<std::size_t>(r * cols + col)]) continue;
                // The row span may reach any later row. Checking only this row while widening is
                // enough: any earlier cell covering a slot below would start at or above this row
                // and so cover this row's slot too.
                int cs = 1, rs = pick(1, rows - r);
                while (col + cs < cols && !taken[static_cast<std::size_t>(r * cols + col + cs)] && pick(0, 2) == 0) ++cs;
                for (int y = r; y < r + rs; ++y)
                    for (int x = col; x < col + cs; ++x) taken[static_cast<std::size_t>(y * cols + x)] = true;
                const std::size_t i = fixtures::add_cell(t, static_cast<std::uint16_t>(col), static_cast<std::uint32_t>(r),
                                                         static_cast<std::uint16_t>(cs), static_cast<std::uint16_t>(rs));
                auto& format = c.table.cells[i].format;
                // Random top and bottom padding of 0–3 points, with 2 on the right and left.
                format.padding = {static_cast<std::uint8_t>(pick(0, 3)), 2, static_cast<std::uint8_t>(pick(0, 3)), 2};
                if (pick(0, 3) == 0) format.background = props::Rgb{240, 240, 200};
                // Only the first side gets a border.
                if (pick(0, 3) == 0) format.borders = {props::BorderSide{props::Rgb{0, 0, 200}, 1, 1}, {}, {}, {}};
                // One cell in five holds a nested table while `deepest` allows another level.
                if (deepest > 0 && pick(0, 4) == 0) {
                    c.cells[i].push_back(table(deepest - 1));
                } else {
                    c.cells[i].push_back(els.paragraph(std::string("cell ") + std::to_string(i) +
                                                       (pick(0, 1) ? " with a few more words" : "")));
                }
            }
        }
        // Spacing is either 0 or 2.
        c.table.table_byte = static_cast<std::uint8_t>(pick(0, 1) * 2);
        // The same rule modes the rule tests cover: none, both, horizontal only and vertical only.
        const std::uint8_t modes[] = {0, 1, 3, 4};
        c.table.frame = modes[pick(0, 3)];
        // A rule width of 0, 1 or 2 points.
        c.table.border_width = static_cast<std::uint8_t>(pick(0, 2));
        // Every table gets a drawn 2-point frame on all four sides.
        c.table.format.borders = {props::BorderSide{props::Rgb{90, 0, 0}, 2, 1}, props::BorderSide{props::Rgb{90, 0, 0}, 2, 1},
                                  props::BorderSide{props::Rgb{90, 0, 0}, 2, 1}, props::BorderSide{props::Rgb{90, 0, 0}, 2, 1}};
        if (pick(0, 2) == 0) c.table.format.background = props::Rgb{220, 220, 255};
        // Half the tables get a caption, placed above (1) or below (2).
        if (pick(0, 1) == 0) {
            c.caption.push_back(els.paragraph("A caption for the table"));
            c.table.caption_flag = static_cast<std::uint8_t>(pick(1, 2));
        }
        return t;
    }
};

bool overlap(const gfx::Rect& a, const gfx::Rect& b) {
    // Strict comparisons: rectangles that only touch do not overlap, and an empty rectangle
    // overlaps nothing.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Checks one laid-out table and the tables nested in its cells, to every level.
void check_table(const LaidOutTable& t, const page::Container& c, bool dark, const std::string& what) {
    SCOPED_TRACE(what);
    // Tolerance for float rounding in the position checks.
    constexpr float e = 0.01f;
    // The caption's height is the bottom of its last item; a caption below starts at
    // `body_bottom`, so that is taken off; without a caption it is 0.
    const float caption = t.caption_items.empty() ? 0.0f : t.caption_items.back().y + t.caption_items.back().item.height -
                                                               (c.table.caption_flag == 2 ? t.body_bottom : 0.0f);
    EXPECT_FLOAT_EQ(t.height, t.body_bottom - t.offset.y + caption) << "the caption counts once";
    for (std::size_t i = 0; i < t.cells.size(); ++i) {
        const layout::LaidOutCell& cell = t.cells[i];
        const gfx::Rect& box = cell.cell_box;
        // Each cell box lies within the table's width and between the body's top and bottom.
        EXPECT_TRUE(box.min.x >= -e && box.max.x <= t.width + e && box.min.y >= t.offset.y - e &&
                    box.max.y <= t.body_bottom + e)
            << "cell " << i << " inside the table";
        EXPECT_TRUE(box.min.x <= box.max.x && box.min.y <= box.max.y);
        EXPECT_TRUE(cell.content_box.min.x >= box.min.x && cell.content_box.max.x <= box.max.x + e &&
                    cell.content_box.min.y >= box.min.y && cell.content_box.max.y <= box.max.y + e)
            << "cell " << i << "'s content inside its box";
        // Compares each pair of cells once.
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(box, t.cells[j].cell_box)) << "cells " << j << " and " << i;
        // Columns left to right: a cell further right in the grid starts further right.
        for (std::size_t j = 0; j < t.cells.size(); ++j) {
            // Grid places come from the source cells, which are in the same order as the laid-out
            // cells.
            const auto& a = c.table.cells[i];
            const auto& b = c.table.cells[j];
            if (a.column + a.column_span <= b.column) {
                EXPECT_LE(box.max.x, t.cells[j].cell_box.min.x + e);
            }
            if (a.row + a.row_span <= b.row) {
                EXPECT_LE(box.max.y, t.cells[j].cell_box.min.y + e);
            }
        }
        // The dark theme drops cell and paragraph colours.
        if (dark) {
            EXPECT_FALSE(cell.background || cell.paragraph_background) << "dark: no cell colours";
        }
        // Recurses into each nested table; pairing it with every container in the source cell
        // matches because generated cells hold a single element.
        for (const layout::StackedItem& s : cell.items) {
            if (!s.item.table) continue;
            const auto& inner = c.cells[i];
            for (const page::Element& el : inner)
                if (el.is_container()) check_table(*s.item.table, *el.container, dark, what + " > cell " + std::to_string(i));
        }
    }
    // In the dark theme the table has no background and its rules carry no colour.
    if (dark) {
        EXPECT_FALSE(t.background);
        for (const layout::TableRect& r : t.rules) EXPECT_FALSE(r.has_colour);
    }
}

TEST_F(TableItems, GeneratedTablesKeepTheirCellsInsideAndApart) {
    // A fixed seed so every run builds the same tables.
    std::mt19937 rng(16);
    Generated gen{els, rng};
    for (int n = 0; n < 60; ++n) {
        // Nesting depth cycles through 0, 1 and 2.
        const page::Element t = gen.table(n % 3);
        for (const bool dark : {false, true}) {
            // Replacing the fixture's style changes what `lay` uses.
            style = fixtures::page_style(dark);
            // 120 pixels squeezes most tables below their minima; 600 usually leaves room.
            for (const float width : {120.0f, 600.0f}) {
                const LaidOutTable out = lay(t, width, width);
                check_table(out, *t.container, dark, "table " + std::to_string(n) + (dark ? " dark" : "") + " at " +
                                                         std::to_string(width));
            }
        }
    }
}

TEST_F(TableItems, NestedNineLevelsTheTenthIsALabel) {
    page::Element t = fixtures::Elements::table(1);
    fixtures::container(t).cells[fixtures::add_cell(t, 0, 0)].push_back(els.paragraph("innermost"));
    // Wraps the innermost table nine times, ten tables in all.
    for (int level = 0; level < 9; ++level) {
        page::Element outer = fixtures::Elements::table(1);
        fixtures::container(outer).cells[fixtures::add_cell(outer, 0, 0)].push_back(std::move(t));
        t = std::move(outer);
    }
    const auto list = fixtures::list_of(std::move(t));
    // Laid out as an ordinary element list in 800 pixels.
    const layout::StackedItems stack = layout::layout_elements(ctx, list, style, 800, 0, 800);
    const layout::LaidOutItem* item = &stack.items.at(0).item;
    // Depths 0 to 8 are laid out as tables, unframed.
    for (int depth = 0; depth <= 8; ++depth) {
        ASSERT_TRUE(item->table) << "depth " << depth;
        EXPECT_FALSE(item->framed);
        // Steps into the single cell's single item.
        item = &item->table->cells.at(0).items.at(0).item;
    }
    // The tenth level is expected as a framed text label instead of a table.
    EXPECT_FALSE(item->table) << "depth 9";
    EXPECT_TRUE(item->framed);
    EXPECT_EQ(text_test::glyph_text(*item->text), "[tableau]");
}

}  // namespace
