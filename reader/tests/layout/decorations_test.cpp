// Borders, block backgrounds and underlines: the side widths, the border bars, the dots of a link
// underline, the fills of the blocks around a slice, and the underlines found on laid-out text.
#include "layout/decorations.h"
#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/paragraph_runs.h"
#include "text/fonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;
using gfx::Rect;
using layout::Decoration;
using layout::EdgeWidths;
using layout::FilledRect;

// Cases are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

constexpr config::TextSize NORMAL{false, 2, 1};  // px(v) = floor(4v / 3)

// Builds a border side from its width and style in the struct's field order (colour, width,
// style). With no colour given, the side carries none, and block_fills then takes the block's text
// colour or the page's default.
props::BorderSide side(std::uint8_t width, std::uint8_t style, std::optional<props::Rgb> colour = std::nullopt) {
    return {colour, width, style};
}

// Orders four sides as top, right, bottom, left. EdgeWidths and the padding and margin values in
// these tests follow the same order.
std::array<props::BorderSide, 4> sides(props::BorderSide top, props::BorderSide right, props::BorderSide bottom,
                                       props::BorderSide left) {
    return {top, right, bottom, left};
}

// Under NORMAL a width v takes floor(4v/3) pixels: 1 gives 1, 2 gives 2, 3 gives 4 and 6 gives 8.
// A side counts only when its style is non-zero. Other text sizes change the scale: step 7 still
// keeps a width of 1 at one pixel, and step 0 with magnification 4 turns 3 into 23.
TEST(BlockBorderWidths, SidesTakeRoomWhenWidthAndStyleAreSet) {
    struct Case {
        const char* name;
        std::array<props::BorderSide, 4> sides;
        config::TextSize scale;
        EdgeWidths want;
    };
    const Case cases[] = {
        {"style 0 takes no room", sides(side(3, 0), side(3, 0), side(3, 0), side(3, 0)), NORMAL, {}},
        {"an unpainted side takes room", sides(side(3, 0x90), {}, {}, {}), NORMAL, {4, 0, 0, 0}},
        {"each side its own", sides(side(1, 1), side(2, 1), side(3, 0), side(6, 0x50)), NORMAL, {1, 2, 0, 8}},
        {"a thin side is at least a pixel", sides(side(1, 1), {}, {}, {}), {false, 7, 1}, {1, 0, 0, 0}},
        {"step 0, magnification 4", sides({}, side(3, 1), {}, {}), {false, 0, 4}, {0, 23, 0, 0}},
    };
    // The case name is streamed into each failure so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(layout::block_border_widths(c.sides, c.scale), c.want) << c.name;
}

// The four colours differ only in red, so a side painted with the wrong colour shows up in the
// comparison.
TEST(BorderRects, SidesOfABoxWithTheCornersInTheTopAndBottomBars) {
    const std::array<Color32, 4> colours = {Color32::from_rgb(1, 0, 0), Color32::from_rgb(2, 0, 0),
                                            Color32::from_rgb(3, 0, 0), Color32::from_rgb(4, 0, 0)};
    // Content 100 × 50 at x 10, border bottom at 200: top 1, right 2, bottom 3, left 4.
    auto all = layout::border_rects(10, 200, 100, 50, {1, 2, 3, 4}, colours);
    // The content box is bottom-anchored. Its bottom is 200 - 3 = 197, its top is 197 - 50 = 147,
    // and its left edge is x 10 plus the left width 4, so 14.
    EXPECT_EQ(all.inner, (Rect{{14, 147}, {114, 197}}));
    // The top and bottom bars span the left width plus the content plus the right width, 4 + 100 +
    // 2 = 106, so x runs from 10 to 116. The right and left bars cover only the content height,
    // 147 to 197, so no corner is painted twice.
    EXPECT_EQ(all.sides, (std::vector<FilledRect>{{{{10, 146}, {116, 147}}, colours[0]},
                                                  {{{114, 147}, {116, 197}}, colours[1]},
                                                  {{{10, 197}, {116, 200}}, colours[2]},
                                                  {{{10, 147}, {14, 197}}, colours[3]}}));

    // With only a left side of 2, the single bar runs the full 50-pixel content height from 150 to
    // 200, since there are no top or bottom widths to take room.
    auto left = layout::border_rects(10, 200, 100, 50, {0, 0, 0, 2}, colours);
    EXPECT_EQ(left.sides, (std::vector<FilledRect>{{{{10, 150}, {12, 200}}, colours[3]}}));

    // With all widths zero there are no bars, and the inner box is just the content rectangle at x
    // 10 with its bottom at 200.
    auto none = layout::border_rects(10, 200, 100, 50, {}, colours);
    EXPECT_TRUE(none.sides.empty());
    EXPECT_EQ(none.inner, (Rect{{10, 150}, {110, 200}}));
}

// Each dot is one device pixel wide. The phase decides which parity of pixel column gets a dot.
TEST(UnderlineRects, DotsOnEveryOtherPixelFixedByThePhase) {
    Decoration link;
    link.kind = Decoration::LINK;
    link.x0 = 4;
    link.x1 = 14;
    link.y0 = link.y1 = 7;
    link.colour = Color32::from_rgb(0, 0, 200);
    link.solid_colour = Color32::from_rgb(9, 9, 9);
    // Checks that every rect is exactly one device pixel wide. It returns each rect's left edge
    // converted to device pixels, so cases at different scales compare as integer columns.
    const auto columns = [](const std::vector<FilledRect>& rects, float ppp) {
        std::vector<int> out;
        for (const auto& r : rects) {
            EXPECT_FLOAT_EQ((r.rect.max.x - r.rect.min.x) * ppp, 1.0f);
            out.push_back(static_cast<int>(std::lround(r.rect.min.x * ppp)));
        }
        return out;
    };
    // Origin (6, 3): pixel columns 10 to 19 at row 10.
    auto dots = layout::underline_rects(link, {6, 3}, 1, 0, false);
    // With phase 0 the dots fall on the odd columns of 10..19: 11, 13, 15, 17 and 19.
    EXPECT_EQ(columns(dots, 1), (std::vector<int>{11, 13, 15, 17, 19}));
    for (const auto& d : dots) {
        EXPECT_EQ(d.colour, link.colour);
        EXPECT_EQ(d.rect.min.y, 10.0f);
        EXPECT_EQ(d.rect.max.y, 11.0f);
    }
    // A phase of 1 shifts the dots to the even columns. A phase of -3 gives the same columns,
    // because only the phase's parity matters here.
    EXPECT_EQ(columns(layout::underline_rects(link, {6, 3}, 1, 1, false), 1), (std::vector<int>{10, 12, 14, 16, 18}));
    EXPECT_EQ(columns(layout::underline_rects(link, {6, 3}, 1, -3, false), 1), (std::vector<int>{10, 12, 14, 16, 18}));

    // Asking for the solid form gives six rects, and the first one is the full 10..20 bar in
    // solid_colour.
    auto solid = layout::underline_rects(link, {6, 3}, 1, 0, true);
    ASSERT_EQ(solid.size(), 6u);
    EXPECT_EQ(solid[0], (FilledRect{{{10, 10}, {20, 11}}, link.solid_colour}));

    // Two pixels per point: columns 20 to 39, each half a point wide; a phase of 0.5 points is one pixel.
    auto fine = layout::underline_rects(link, {6, 3}, 2, 0.5f, false);
    // At 2 pixels per point the span 4..14 becomes device columns 20..39. A 0.5-point phase moves
    // the dots by one device pixel, onto the even columns.
    EXPECT_EQ(columns(fine, 2), (std::vector<int>{20, 22, 24, 26, 28, 30, 32, 34, 36, 38}));

    // A zero-length span produces nothing, even when the solid form is requested.
    Decoration empty = link;
    empty.x1 = empty.x0;
    EXPECT_TRUE(layout::underline_rects(empty, {6, 3}, 1, 0, true).empty());
    // Only LINK decorations produce rects here. A PLAIN one returns an empty list whatever the
    // flags.
    Decoration plain = link;
    plain.kind = Decoration::PLAIN;
    EXPECT_TRUE(layout::underline_rects(plain, {6, 3}, 1, 0, true).empty());
}

// [SECTION] Block fills

const Color32 RED = Color32::from_rgb(200, 0, 0), BLUE = Color32::from_rgb(0, 0, 200),
              GREEN = Color32::from_rgb(0, 150, 0), GREY = Color32::from_rgb(90, 90, 90);

// The light page has a white background. A block background equal to it is expected to be skipped.
layout::PageStyle light() {
    layout::PageStyle v;
    v.colours[layout::COLOUR_PAGE_BACKGROUND] = Color32::WHITE;
    v.colours[layout::COLOUR_TEXT] = Color32::BLACK;
    v.text_size = NORMAL;
    return v;
}

// In the dark view, the cases expect block backgrounds to be dropped and borders without a colour
// to take this text colour.
layout::PageStyle dark() {
    layout::PageStyle v = light();
    v.colours[layout::COLOUR_PAGE_BACKGROUND] = Color32::from_rgb(0x1f, 0x21, 0x24);
    v.colours[layout::COLOUR_TEXT] = Color32::from_rgb(0xe8, 0xe6, 0xe1);
    v.dark = true;
    return v;
}

// Keeps only the red, green and blue channels of the colour.
props::Rgb rgb(Color32 c) { return {c.r, c.g, c.b}; }

// Describes one block for the fixture. The margins are signed so a case can write a negative
// margin. start and end default to exactly the element's range [0, 100).
struct BlockFields {
    std::int8_t margin_top = 0, margin_right = 0, margin_bottom = 0, margin_left = 0;
    std::optional<Color32> background, text;
    std::array<props::BorderSide, 4> borders{};
    props::Padding padding{};
    std::uint32_t start = 0, end = 100;
};

// Block ranges around an element covering [0, 100).
struct Blocks {
    // A deque keeps earlier styles at fixed addresses as more are emplaced, and each BlockStyleRef
    // refers to a style stored here. A vector could move them on growth.
    std::deque<props::BlockStyle> styles;
    std::vector<page::BlockRange> ranges;
    page::Element el;

    // Blocks are listed outermost first, and each becomes a range referring to its own style.
    explicit Blocks(std::vector<BlockFields> fields) {
        el.text_start = 0;
        el.text_end = 100;
        for (const BlockFields& s : fields) {
            props::BlockStyle& st = styles.emplace_back();
            // Each signed margin is converted to uint8_t, so -6 is stored as 250.
            st.margins.values = {static_cast<std::uint8_t>(s.margin_top), static_cast<std::uint8_t>(s.margin_right),
                                 static_cast<std::uint8_t>(s.margin_bottom),
                                 static_cast<std::uint8_t>(s.margin_left)};
            if (s.background) st.colours.background = rgb(*s.background);
            if (s.text) st.colours.text = rgb(*s.text);
            st.borders = s.borders;
            st.padding = s.padding;
            ranges.push_back({s.start, s.end, page::BlockStyleRef(st)});
        }
    }
    // Every case lays the element out in a slice 400 wide and 100 tall. The expected fills stay
    // within x 0..400 and y 0..100, except for the left and right borders, which sit outside.
    std::vector<FilledRect> fills(bool first, bool last, const layout::PageStyle& v = light()) const {
        return layout::block_fills(ranges, el, first, last, 0, 100, 400, v);
    }
};

// Takes its arguments in the order left, top, right, bottom, then the colour.
FilledRect fill(float x0, float y0, float x1, float y1, Color32 c) { return {{{x0, y0}, {x1, y1}}, c}; }

// Fills are expected in order: for each block, outermost first, its background comes first and
// then its painted sides in top, right, bottom, left order.
TEST(BlockFills, BackgroundsAndBordersOfTheBlocksAroundASlice) {
    // The painted sides use style 1 and width 3, which is floor(4·3/3) = 4 pixels under NORMAL.
    const auto painted = side(3, 1, rgb(GREEN));  // 4 pixels
    const auto four = sides(painted, painted, painted, painted);
    const auto unpainted = side(3, 0x90, rgb(GREEN));
    struct Case {
        const char* name;
        std::vector<BlockFields> blocks;
        bool first, last;
        layout::PageStyle view;
        std::vector<FilledRect> want;
    };
    // Margins scale like border widths: 10 becomes floor(40/3) = 13 and 6 becomes 8. So a top
    // margin of 10 starts a fill at y 13, and a bottom margin of 6 ends one at 100 - 8 = 92. In
    // the border-reset case, the outer 13 is followed by the 4-pixel bar (13..17) and then the
    // inner 8, so the inner fill starts at 17 + 8 = 25. With padding {3, 0, 6, 0}, the edges move
    // by 4 and 8, giving 4..92.
    const Case cases[] = {
        {"a top margin alone: from the collapsed top, one pixel in at both sides",
         {{.margin_top = 10, .background = RED}}, true, true, light(),
         {fill(1, 13, 399, 100, RED)}},
        {"no margins: the whole width", {{.background = RED}}, true, true, light(), {fill(0, 0, 400, 100, RED)}},
        {"side margins and a negative one",
         {{.margin_right = 6, .margin_left = -6, .background = RED}}, true, true, light(),
         {fill(0, 0, 392, 100, RED)}},
        {"margins collapse: the larger wins",
         {{.margin_top = 6, .background = BLUE}, {.margin_top = 10, .background = RED}}, true, true, light(),
         {fill(1, 8, 399, 100, BLUE), fill(1, 13, 399, 100, RED)}},
        {"a smaller inner margin adds nothing",
         {{.margin_top = 10, .background = BLUE}, {.margin_top = 6, .background = RED}}, true, true, light(),
         {fill(1, 13, 399, 100, BLUE), fill(1, 13, 399, 100, RED)}},
        {"bottom margins collapse upwards",
         {{.margin_bottom = 6, .background = BLUE}, {.margin_bottom = 10, .background = RED}}, true, true, light(),
         {fill(1, 0, 399, 92, BLUE), fill(1, 0, 399, 87, RED)}},
        {"painted borders: top and bottom inside, left and right outside",
         {{.background = RED, .borders = four}, {.background = BLUE}}, true, true, light(),
         {fill(0, 0, 400, 100, RED), fill(0, 0, 400, 4, GREEN), fill(400, 0, 404, 100, GREEN),
          fill(0, 96, 400, 100, GREEN), fill(-4, 0, 0, 100, GREEN), fill(0, 4, 400, 96, BLUE)}},
        {"a border resets the collapsed margin",
         {{.margin_top = 10, .borders = sides(painted, {}, {}, {})}, {.margin_top = 6, .background = BLUE}}, true, true,
         light(), {fill(1, 13, 399, 17, GREEN), fill(1, 25, 399, 100, BLUE)}},
        {"0x90 sides take room but are not painted",
         {{.background = RED, .borders = sides(unpainted, unpainted, unpainted, unpainted)}, {.background = BLUE}}, true,
         true, light(), {fill(0, 0, 400, 100, RED), fill(0, 4, 400, 96, BLUE)}},
        {"padding on the left only still moves the top and bottom by a pixel",
         {{.padding = {0, 0, 0, 5}}, {.background = BLUE}}, true, true, light(), {fill(0, 1, 400, 99, BLUE)}},
        {"padding moves the edges by its own sides",
         {{.padding = {3, 0, 6, 0}}, {.background = BLUE}}, true, true, light(), {fill(0, 4, 400, 92, BLUE)}},
        {"a middle slice: left and right over the whole height",
         {{.margin_top = 10, .margin_bottom = 10, .background = RED, .borders = four}}, false, false, light(),
         {fill(1, 0, 399, 100, RED), fill(399, 0, 403, 100, GREEN), fill(-3, 0, 1, 100, GREEN)}},
        {"edges apply only where the element meets the block",
         {{.margin_top = 10, .background = RED, .borders = four, .start = 0, .end = 200}}, true, true, light(),
         {fill(1, 13, 399, 100, RED), fill(1, 13, 399, 17, GREEN), fill(399, 13, 403, 100, GREEN),
          fill(-3, 13, 1, 100, GREEN)}},
        {"dark theme: no background, borders in the default text colour",
         {{.background = RED, .borders = four}}, true, true, dark(),
         {fill(0, 0, 400, 4, dark().text_colour()), fill(400, 0, 404, 100, dark().text_colour()),
          fill(0, 96, 400, 100, dark().text_colour()), fill(-4, 0, 0, 100, dark().text_colour())}},
        {"a background like the page's is not painted", {{.background = Color32::WHITE}}, true, true, light(), {}},
        {"side colour, else the block's text colour, else the default",
         {{.text = GREY, .borders = sides(side(3, 1), side(3, 1, rgb(GREEN)), {}, {})}}, false, false, light(),
         {fill(400, 0, 404, 100, GREEN)}},
        {"uncoloured sides take the block's text colour",
         {{.text = GREY, .borders = sides({}, side(3, 1), {}, side(3, 1))}}, false, false, light(),
         {fill(400, 0, 404, 100, GREY), fill(-4, 0, 0, 100, GREY)}},
        {"and the default text colour without one", {{.borders = sides({}, side(3, 1), {}, {})}}, true, true, light(),
         {fill(400, 0, 404, 100, Color32::BLACK)}},
    };
    // The fixture is rebuilt for each case, so styles and ranges never carry over from one case to
    // the next.
    for (const auto& c : cases) {
        const Blocks b(c.blocks);
        EXPECT_EQ(b.fills(c.first, c.last, c.view), c.want) << c.name;
    }
}

// [SECTION] Underlines of laid-out text

const Color32 INK = Color32::from_rgb(10, 20, 30);

// Uses a 16-point proportional font with the underline in the text colour. These tests pass 0 for
// ordinary underlines and -1 for the ones text_decorations reports as LINK.
text::TextFormat format(Color32 colour, float underline) {
    text::TextFormat f;
    f.font_id = {16, text::FontFamily::proportional()};
    f.color = colour;
    f.underline = {underline, colour};
    return f;
}

// ctx is set up in the initializer list before the body uses its fonts, so the galley is laid out
// by a headless context at the requested pixels per point.
struct Laid {
    text::TextContext ctx;
    text::GalleyPtr galley;
    Laid(text::TextJob job, float ppp = 1) : ctx(text::TextContext::headless(ppp)) {
        galley = ctx.fonts->layout(std::move(job));
    }
};

// Each piece is appended with its own format. The default infinite wrap width keeps all the text
// on one row unless a case passes a width.
text::TextJob job(std::vector<std::pair<std::string, text::TextFormat>> pieces, float width = INFINITY) {
    text::TextJob j;
    for (auto& [s, f] : pieces) j.append(s, 0, f);
    j.wrap.max_width = width;
    return j;
}

// Gives the right edge of a glyph in galley coordinates, adding the row's offset to the glyph's
// own extent.
float right_of(const text::Row& row, std::size_t glyph) { return row.pos.x + row.glyphs[glyph].max_x(); }

// The glyphs are a,b (0, 1), space (2), c,d (3, 4), a bare space (5) and e,f (6, 7). The first
// decoration therefore runs over glyphs 0..4, and the bare space splits off a second decoration
// over 6..7.
TEST(TextDecorations, UnderlinedWordsOfOneStyleMergeAlongARow) {
    text::TextFormat plain = format(INK, 0);
    text::TextFormat bare = plain;
    bare.underline = {};
    const Laid l(job({{"ab", plain}, {" ", plain}, {"cd", plain}, {" ", bare}, {"ef", plain}}));
    const text::Row& row = l.galley->rows.at(0);
    const auto d = layout::text_decorations(*l.galley, {});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].kind, Decoration::PLAIN);
    EXPECT_FLOAT_EQ(d[0].x0, row.pos.x + row.glyphs[0].pos.x);
    EXPECT_FLOAT_EQ(d[0].x1, right_of(row, 4)) << "the underlined space between the words is underlined too";
    EXPECT_FLOAT_EQ(d[1].x0, row.pos.x + row.glyphs[6].pos.x);
    EXPECT_FLOAT_EQ(d[1].x1, right_of(row, 7));
    for (const auto& x : d) {
        // The underline sits 0.14 of the 16-point size below the baseline, which is 2.24 points,
        // and it is drawn as a horizontal line, so y1 equals y0.
        EXPECT_FLOAT_EQ(x.y0, row.pos.y + row.glyphs[0].pos.y + 0.14f * 16);
        EXPECT_EQ(x.y1, x.y0);
        EXPECT_EQ(x.thickness, 1.0f);  // 16 / 18 is below one
        EXPECT_EQ(x.colour, INK);
    }
}

// The two pieces have the same underline width and differ only in colour. They still become two
// decorations that meet exactly where the colour changes.
TEST(TextDecorations, AColourChangeSplits) {
    const Laid l(job({{"ab", format(INK, 0)}, {"cd", format(RED, 0)}}));
    const auto d = layout::text_decorations(*l.galley, {});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].colour, INK);
    EXPECT_EQ(d[1].colour, RED);
    EXPECT_FLOAT_EQ(d[0].x1, d[1].x0);
}

// A width of 60 forces the text onto at least two rows. Each row then gets exactly one decoration,
// running from its first glyph to its last, vertically inside that row.
TEST(TextDecorations, NeverSpanTwoRows) {
    const Laid l(job({{"aaaa bbbb cccc dddd", format(INK, 0)}}, 60));
    ASSERT_GE(l.galley->rows.size(), 2u);
    const auto d = layout::text_decorations(*l.galley, {});
    ASSERT_EQ(d.size(), l.galley->rows.size());
    for (std::size_t r = 0; r < d.size(); ++r) {
        const text::Row& row = l.galley->rows[r];
        EXPECT_FLOAT_EQ(d[r].x0, row.pos.x + row.glyphs.front().pos.x) << r;
        EXPECT_FLOAT_EQ(d[r].x1, right_of(row, row.glyphs.size() - 1)) << r;
        EXPECT_GT(d[r].y0, row.pos.y) << r;
        EXPECT_LT(d[r].y0, row.pos.y + row.size.y) << r;
    }
}

// The line breaking writes a newline over the space where it breaks a row: the underline runs on
// under the vanished space when its section is underlined.
TEST(TextDecorations, ABreakSpaceExtendsTheRowsLastUnderline) {
    // A newline section without an underline is used to show that a break space which is not
    // underlined adds nothing.
    text::TextFormat bare = format(INK, 0);
    bare.underline = {};
    const float advance = 4.5f;
    struct Case {
        const char* name;
        text::TextFormat newline_format;
        std::vector<layout::BreakSpace> spaces;
        float extra;
    };
    // In the first case the entry at 4, where the newline follows "aaaa", extends the first row's
    // decoration by that entry's advance, while the entry at 1 changes nothing. Entries that do
    // not match the newline, or a newline that is not underlined, add no extra length.
    const Case cases[] = {
        {"an underlined break space", format(INK, 0), {{1, 9}, {4, advance}}, advance},
        {"a newline that was no space", format(INK, 0), {{1, 9}, {6, 2}}, 0},
        {"a break space that is not underlined", bare, {{4, advance}}, 0},
    };
    for (const auto& c : cases) {
        // Each case builds its own galley: a first row, a newline in the case's format, and a
        // second row.
        const Laid l(job({{"aaaa", format(INK, 0)}, {"\n", c.newline_format}, {"bbbb", format(INK, 0)}}));
        ASSERT_EQ(l.galley->rows.size(), 2u);
        const auto d = layout::text_decorations(*l.galley, c.spaces);
        ASSERT_EQ(d.size(), 2u) << c.name;
        EXPECT_FLOAT_EQ(d[0].x1, right_of(l.galley->rows[0], 3) + c.extra) << c.name;
        EXPECT_FLOAT_EQ(d[1].x1, right_of(l.galley->rows[1], 3)) << c.name;
    }
}

// Text that GDI draws sits on GDI's baseline: its underline moves with it.
TEST(TextDecorations, VariantTextIsUnderlinedAtGdisBaseline) {
    // A face whose outline row is smaller than GDI's line box: the baselines differ. The registry is
    // the process's: emptied again afterwards.
    layout::FaceMetrics m;
    // These metrics make the Windows line box (2100 + 700) differ from the outline's ascender and
    // descender (1500 + 400), so baseline_shift comes out non-zero.
    m.win_ascent = 2100;
    m.win_descent = 700;
    m.ascender = 1500;
    m.descender = -400;
    layout::FontRegistry::Faces faces;
    faces[layout::face_index(layout::SLOT_SERIF, true, false)] = m;
    layout::FONT_REGISTRY.replace(faces);
    // ASSERT_ failures return from the test early. The guard's destructor still empties the
    // process-wide registry, so later tests do not see this face.
    struct Empty {
        ~Empty() { layout::FONT_REGISTRY.replace({}); }
    } empty_afterwards;
    // The shift is taken at size 24 and then scaled to the 16-point text. It is rounded to whole
    // device pixels: if shift were 3 at ppp 1.5, that gives round(16·3/24·1.5) / 1.5 = 3 / 1.5 = 2
    // points.
    const float shift = static_cast<float>(layout::baseline_shift(layout::SLOT_SERIF, true, false, 24));
    ASSERT_NE(shift, 0.0f);
    for (const float ppp : {1.0f, 1.5f}) {
        text::TextFormat plain = format(INK, 0), variant = plain;
        plain.font_id = {16, text::FontFamily::named("quorvin-serif-bold")};
        variant.font_id = {16, text::FontFamily::named("quorvin-serif-bold#ct#0a141e#ffffff#24")};
        // The two galleys differ only in font family name, so any difference in the underline's y
        // comes from the baseline shift alone.
        const Laid a(job({{"under", plain}}), ppp), b(job({{"under", variant}}), ppp);
        const auto da = layout::text_decorations(*a.galley, {}), db = layout::text_decorations(*b.galley, {});
        ASSERT_EQ(da.size(), 1u);
        ASSERT_EQ(db.size(), 1u);
        const float c = std::round(16 * shift / 24 * ppp) / ppp;
        EXPECT_NEAR(db[0].y0 - da[0].y0, c, 1e-4f) << ppp;
    }
}

// A link underline is one device pixel thick, so 1/ppp points. It sits at the rounded baseline
// plus at most 3 device pixels of the room below it, minus one pixel. For example, a baseline at
// 26 device pixels with 5 pixels of room gives (26 + 3 - 1) / 2 = 14 points at ppp 2.
TEST(TextDecorations, LinkUnderlinesKeepToTheRoomBelowTheBaseline) {
    for (const float ppp : {1.0f, 1.5f, 2.0f}) {
        const Laid l(job({{"link", format(BLUE, -1)}}), ppp);
        const text::Row& row = l.galley->rows.at(0);
        const auto d = layout::text_decorations(*l.galley, {});
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].kind, Decoration::LINK);
        EXPECT_EQ(d[0].solid_colour, BLUE);
        EXPECT_EQ(d[0].colour, BLUE);
        EXPECT_FLOAT_EQ(d[0].thickness, 1 / ppp);
        // The baseline and the room below it are computed in device pixels with doubles, so the
        // expected value matches rounding at that scale.
        const double baseline = std::round(double{row.pos.y + row.glyphs[0].pos.y} * ppp);
        const double room = std::min(3.0, std::round(double{row.size.y - row.glyphs[0].pos.y} * ppp));
        EXPECT_FLOAT_EQ(d[0].y0, static_cast<float>((baseline + room - 1) / ppp)) << ppp;
        // On whole device pixels, inside the row.
        EXPECT_FLOAT_EQ(d[0].y0 * ppp, std::round(d[0].y0 * ppp)) << ppp;
        // The last row of pixels is excluded, so the line never reaches the next row's area.
        EXPECT_LT(d[0].y0, row.pos.y + row.size.y);
    }
}

}  // namespace
