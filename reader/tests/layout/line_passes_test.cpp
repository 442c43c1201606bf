// The passes over laid-out paragraphs: the first row of a justified paragraph with a hanging indent,
// baselines of raised text and mixed sizes, the minimum row height and the rows' alignment, at one
// and two pixels per point. A pass with nothing to change hands back the block itself.
#include "layout/line_passes.h"

#include "layout/metrics.h"
#include "layout/variants.h"
#include "support/paragraph_fixtures.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gfx::Color32;

const char* const WORDS =
    "Lines of a justified paragraph spread their words over the whole width, all but the last one, which "
    "keeps its natural spacing; the first row may hang out to the left.";

text::TextFormat plain(float size = 16) { return fixtures::format_of(text::FontFamily::proportional(), size); }

double right_edge(const text::Row& row) {
    double r = 0;
    for (const auto& g : row.glyphs)
        if (g.chr != U' ') r = std::max(r, double(row.pos.x) + g.max_x());
    return r;
}

struct Passes : ::testing::TestWithParam<float> {
    float ppp = GetParam();
    text::TextContext ctx = text::TextContext::headless(ppp);
};

TEST_P(Passes, AJustifiedFirstRowHangsFromItsIndent) {
    text::TextJob job = fixtures::job_of({{WORDS, plain()}}, 300, -20);
    job.justify = true;
    const auto block = ctx.fonts->layout(job);
    ASSERT_GT(block->rows.size(), 2u);
    const auto out = layout::relayout_first_row(ctx, block);
    ASSERT_NE(out, block);
    const text::Row& first = out->rows[0];
    EXPECT_FLOAT_EQ(first.pos.x + first.glyphs[0].pos.x, -20.0f);
    EXPECT_NEAR(right_edge(first), 300.0, 1e-3) << "justified to 320 points from -20";
    text::TextJob wide_job = fixtures::job_of({{WORDS, plain()}}, 320);
    wide_job.justify = true;
    const auto wide = ctx.fonts->layout(wide_job);
    ASSERT_EQ(first.glyphs.size(), wide->rows[0].glyphs.size());
    for (std::size_t i = 0; i < first.glyphs.size(); ++i)
        EXPECT_FLOAT_EQ(first.pos.x + first.glyphs[i].pos.x, wide->rows[0].pos.x + wide->rows[0].glyphs[i].pos.x - 20);
    // The other rows are the toolkit's.
    for (std::size_t r = 1; r < out->rows.size(); ++r)
        EXPECT_EQ(text_test::row_text(out->rows[r]), text_test::row_text(block->rows[r]));

    // Nothing to do: the same block.
    struct Case {
        const char* name;
        float wrap, indent;
        bool justify;
        std::string text;
    };
    const Case unchanged[] = {
        {"at 32000 points", 32000, -20, true, WORDS},
        {"not justified", 300, -20, false, WORDS},
        {"an indent to the right", 300, 20, true, WORDS},
        {"one row", 300, -20, true, "A short one."},
        {"a first row that ends a line", 300, -20, true, std::string("First line.\n") + WORDS},
        {"unbounded", INFINITY, -20, true, WORDS},
    };
    for (const Case& c : unchanged) {
        text::TextJob j = fixtures::job_of({{c.text, plain()}}, c.wrap, c.indent);
        j.justify = c.justify;
        const auto b = ctx.fonts->layout(j);
        EXPECT_EQ(layout::relayout_first_row(ctx, b), b) << c.name;
    }
}

// Raised text takes the row's tallest boxes: every glyph sits at the row's baseline A plus its box's
// shift, the row is A + B high, and the rows below move down by what it grew.
TEST_P(Passes, BaselinesOfRaisedTextAndMixedSizes) {
    // "plain " (16), "sup" raised, " big" (24), newline, "next row".
    text::TextJob job = fixtures::job_of(
        {{"plain ", plain()}, {"sup", plain(11)}, {" big", plain(24)}, {"\nnext row", plain()}}, INFINITY);
    const std::vector<layout::SectionBox> boxes = {
        {{0, 6}, 15.3f, 4.0f, 0, 0},
        {{6, 9}, 17.4f, 2.0f, -6.2f, 1},
        {{9, 13}, 22.0f, 5.1f, 0, 0},
        {{13, 22}, 15.3f, 4.0f, 0, 0},
    };
    const auto block = ctx.fonts->layout(job);
    ASSERT_EQ(block->rows.size(), 2u);
    const auto out = layout::align_baselines(block, boxes);
    ASSERT_NE(out, block);
    const auto px = [&](double v) { return static_cast<float>(std::round(v * ppp) / ppp); };
    const float A = 22.0f, B = 5.1f;
    const text::Row& row = out->rows[0];
    EXPECT_FLOAT_EQ(row.size.y, px(A + B));
    for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
        const float shift = i >= 6 && i < 9 ? -6.2f : 0.0f;
        EXPECT_FLOAT_EQ(row.glyphs[i].pos.y,
                        block->rows[0].glyphs[i].pos.y + px(shift + A - block->rows[0].glyphs[i].pos.y))
            << "glyph " << i;
    }
    EXPECT_FLOAT_EQ(row.glyphs[7].pos.y, px(-6.2 + A)) << "the raised glyph sits above the baseline";
    // The quads went with their glyphs; the second row, unaligned, moved down by the first row's growth.
    const auto [v0, v1] = row.glyph_vertices(7);
    for (std::uint32_t v = v0; v < v1; ++v)
        EXPECT_FLOAT_EQ(row.visuals.mesh.vertices[v].pos.y - block->rows[0].visuals.mesh.vertices[v].pos.y,
                        row.glyphs[7].pos.y - block->rows[0].glyphs[7].pos.y);
    EXPECT_FLOAT_EQ(out->rows[1].pos.y, block->rows[1].pos.y + row.size.y - block->rows[0].size.y);
    EXPECT_EQ(out->rows[1].glyphs[0].pos.y, block->rows[1].glyphs[0].pos.y);
    EXPECT_FLOAT_EQ(out->rect.max.y, out->rows[1].pos.y + out->rows[1].size.y);

    // Without a raised box the toolkit's rows stand.
    std::vector<layout::SectionBox> flat = boxes;
    flat[1].shifted = 0;
    EXPECT_EQ(layout::align_baselines(block, flat), block);
}

// Text in a ClearType variant family sits higher by GDI's baseline shift, scaled from the variant's
// size, so that GDI's lowered image lands on the row's baseline.
TEST_P(Passes, VariantTextMakesRoomForGdisBaseline) {
    const std::string family = "quorvin-serif-bold#ct#000000#ffffff#14";
    const auto variant = layout::cleartype_variant(family);
    ASSERT_TRUE(variant);
    text::TextJob job = fixtures::job_of(
        {{"GDI ", fixtures::format_of(text::FontFamily::named(family), 14)}, {"x", plain(10)}}, INFINITY);
    const std::vector<layout::SectionBox> boxes = {{{0, 4}, 13, 3, 0, 0}, {{4, 5}, 14, 2, -4, 1}};
    const auto out = layout::align_baselines(ctx.fonts->layout(job), boxes);
    const std::int32_t s = layout::baseline_shift(1, true, false, 14);
    const float lift = static_cast<float>(std::round(14.0 * s * ppp / 14) / ppp);
    const float A = 14;
    EXPECT_FLOAT_EQ(out->rows[0].glyphs[0].pos.y, static_cast<float>(std::round((A - lift) * ppp) / ppp));
    EXPECT_FLOAT_EQ(out->rows[0].glyphs[4].pos.y, static_cast<float>(std::round((A - 4) * ppp) / ppp));
}

TEST_P(Passes, ShortRowsGrowToTheMinimumHeightWithTheirTextAtTheBottom) {
    text::TextJob job =
        fixtures::job_of({{"small\n", plain(12)}, {"TALL\n", plain(40)}, {"small again", plain(12)}}, INFINITY);
    const auto block = ctx.fonts->layout(job);
    ASSERT_EQ(block->rows.size(), 3u);
    const float min = 30.3f;
    const float m = static_cast<float>(std::round(min * ppp) / ppp);
    ASSERT_LT(block->rows[0].size.y, m);
    ASSERT_GT(block->rows[1].size.y, m);
    const auto out = layout::apply_line_height(block, min);
    ASSERT_NE(out, block);
    const float grow0 = m - block->rows[0].size.y, grow2 = m - block->rows[2].size.y;
    EXPECT_FLOAT_EQ(out->rows[0].size.y, m);
    EXPECT_FLOAT_EQ(out->rows[0].glyphs[0].pos.y, block->rows[0].glyphs[0].pos.y + grow0);
    EXPECT_FLOAT_EQ(out->rows[0].visuals.mesh_bounds.max.y, block->rows[0].visuals.mesh_bounds.max.y + grow0);
    // The tall row is as it was, one growth lower; the last row two.
    EXPECT_EQ(out->rows[1].size.y, block->rows[1].size.y);
    EXPECT_EQ(out->rows[1].glyphs[0].pos.y, block->rows[1].glyphs[0].pos.y);
    EXPECT_FLOAT_EQ(out->rows[1].pos.y, block->rows[1].pos.y + grow0);
    EXPECT_FLOAT_EQ(out->rows[2].pos.y, block->rows[2].pos.y + grow0);
    const float bottom = block->rows[2].pos.y + block->rows[2].size.y;
    EXPECT_FLOAT_EQ(out->rect.max.y, bottom + grow0 + grow2);

    for (const float none : {0.0f, -3.0f, NAN, 5.0f}) EXPECT_EQ(layout::apply_line_height(block, none), block) << none;
}

// The free width in device pixels: half of it (rounded down) for centred rows, all of it for right.
TEST_P(Passes, RowsMoveIntoTheFreeWidth) {
    text::TextJob job = fixtures::job_of({{"centred text\nand a longer second line", plain()}}, INFINITY);
    const auto block = ctx.fonts->layout(job);
    ASSERT_EQ(block->rows.size(), 2u);
    const auto width_of = [](const text::Row& row) {
        double r = 0;
        for (const auto& g : row.glyphs) r = std::max(r, double(row.pos.x) + g.max_x());
        return r;
    };
    const double row1 = width_of(block->rows[1]);
    const float available = static_cast<float>(row1 + 7 / ppp);  // the longer row has 7 pixels free
    for (const auto& [align, moved] : {std::pair{1, 3}, std::pair{2, 7}}) {
        const auto out = layout::align_rows(block, static_cast<std::uint8_t>(align), available, {});
        EXPECT_FLOAT_EQ(out->rows[1].pos.x, block->rows[1].pos.x + moved / ppp) << "align " << align;
        const double free0 = (available - width_of(block->rows[0])) * ppp * (align == 1 ? 0.5 : 1.0);
        EXPECT_FLOAT_EQ(out->rows[0].pos.x, static_cast<float>(std::floor(free0) / ppp));
    }
    // A row that does not fit stays.
    EXPECT_EQ(layout::align_rows(block, 2, static_cast<float>(row1 - 1), {})->rows[1].pos.x, block->rows[1].pos.x);
    // Left, or an unbounded width: the same block; a centred block is always a new one.
    EXPECT_EQ(layout::align_rows(block, 0, available, {}), block);
    EXPECT_EQ(layout::align_rows(block, 2, INFINITY, {}), block);
    EXPECT_EQ(layout::align_rows(block, 2, NAN, {}), block);
    EXPECT_NE(layout::align_rows(block, 1, 0, {}), block);
}

// A right-aligned row that ends where an earlier space became a line feed keeps that space's room.
TEST_P(Passes, ARowEndingAtAnEarlierSpaceKeepsItsRoom) {
    text::TextJob job = fixtures::job_of({{"first row\nsecond", plain()}}, INFINITY);
    const auto block = ctx.fonts->layout(job);
    const float space = 4.5f;
    const std::vector<layout::BreakSpace> earlier = {{9, space}};
    const float available = 200;
    const auto with = layout::align_rows(block, 2, available, earlier);
    const auto without = layout::align_rows(block, 2, available, {});
    const double right = right_edge(block->rows[0]);
    EXPECT_FLOAT_EQ(with->rows[0].pos.x, static_cast<float>(std::floor((available - right - space) * ppp) / ppp));
    EXPECT_FLOAT_EQ(without->rows[0].pos.x, static_cast<float>(std::floor((available - right) * ppp) / ppp));
    EXPECT_EQ(with->rows[1].pos.x, without->rows[1].pos.x) << "the last row ends no line";
}

// An index's page numbers: right-aligned cells with a hanging indent as wide as their padding. Every
// row ends at the available width (a wrapped row with its trailing space), whether its text is narrower
// than the indent or wider; centred, the first row's box, from the indent on, is centred. A row without glyphs stays.
TEST_P(Passes, RightAlignedRowsWithAHangingIndentAllEndAtTheRight) {
    const float indent = -22.4f;  // 1.4em of 16 points
    const float available = 120;
    const auto box_right = [](const text::Row& row) {  // below 0 for text narrower than the indent
        double r = -INFINITY;
        for (const auto& g : row.glyphs) r = std::max(r, double(row.pos.x) + g.max_x());
        return r;
    };
    for (const char* text : {"1", "7", "12", "245", "12, 245", "see also Abbot, 12, 245, 310, 311, 400",
                             "first\nand a second line"}) {
        const auto block = ctx.fonts->layout(fixtures::job_of({{text, plain()}}, available, indent));
        ASSERT_FALSE(block->rows.empty()) << text;
        EXPECT_LT(block->rows[0].pos.x, 0.0f) << text << ": the indent sits in the row";
        const auto out = layout::align_rows(block, 2, available, {});
        const auto centred = layout::align_rows(block, 1, available, {});
        for (std::size_t r = 0; r < out->rows.size(); ++r) {
            const double right = box_right(out->rows[r]);
            EXPECT_LE(right, available + 1e-3) << text << " row " << r;
            EXPECT_GT(right, available - 1 / ppp) << text << " row " << r;
            // Centred: the row, from 0 to its right edge, moved to the middle.
            const double moved = centred->rows[r].pos.x - block->rows[r].pos.x;
            EXPECT_NEAR(moved + box_right(block->rows[r]) / 2, available / 2, 1 / ppp) << text << " row " << r;
        }
    }
    // Rows without glyphs (an empty paragraph, a blank line between two, a block that starts or ends with
    // one) stay; the rows after them still move.
    for (const char* text : {"", "first\n\nthird", "\nsecond", "first\n\n"}) {
        const auto block = ctx.fonts->layout(fixtures::job_of({{text, plain()}}, available, indent));
        const auto out = layout::align_rows(block, 2, available, {});
        const auto centred = layout::align_rows(block, 1, available, {});
        for (std::size_t r = 0; r < out->rows.size(); ++r) {
            if (block->rows[r].glyphs.empty()) {
                EXPECT_EQ(out->rows[r].pos.x, block->rows[r].pos.x) << text << " row " << r;
                EXPECT_EQ(centred->rows[r].pos.x, block->rows[r].pos.x) << text << " row " << r;
            } else {
                EXPECT_GT(box_right(out->rows[r]), available - 1 / ppp) << text << " row " << r;
            }
        }
    }
    const auto blank = ctx.fonts->layout(fixtures::job_of({{"first\n\nthird", plain()}}, available, indent));
    ASSERT_EQ(blank->rows.size(), 3u);
    EXPECT_TRUE(blank->rows[1].glyphs.empty()) << "the blank line is a row of no glyph";
}

INSTANTIATE_TEST_SUITE_P(Scales, Passes, ::testing::Values(1.0f, 2.0f), [](const auto& info) {
    return info.param == 1.0f ? std::string("ppp1") : std::string("ppp2");
});

}  // namespace
