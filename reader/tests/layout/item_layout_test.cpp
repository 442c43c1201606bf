// Item layout: margins that collapse between items, slices of one paragraph, list markers drawn,
// taken from the text or dropped, horizontal rules, preformatted overflow, link areas, tables
// placed by their alignment or replaced by a label when nested too deep; and invariants over every
// item of crafted pages.
#include "layout/item_layout.h"

#include "layout/fonts.h"
#include "layout/insets.h"
#include "layout/items.h"
#include "layout/metrics.h"
#include "page_doc.h"
#include "support/table_element.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;
using layout::LaidOutItem;
using layout::ViewItem;

// Each test gets a headless text context, the fixture page style and an element builder whose
// styles stay alive for the whole test.
struct ItemLayout : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    layout::PageStyle style = fixtures::page_style();
    fixtures::Elements els;

    // Lays out one item, passing the same width for both width arguments, with table depth 0
    // unless given.
    LaidOutItem lay(const std::vector<page::Element>& list, const ViewItem& item, float width = 400,
                    std::uint64_t depth = 0) {
        return layout::layout_item(ctx, list, item, style, width, depth, width);
    }
    // The first item of the last element.
    LaidOutItem lay_last(const std::vector<page::Element>& list, float width = 400, std::uint64_t depth = 0) {
        for (const ViewItem& item : layout::split_items(list))
            if (item.element + 1 == list.size()) return lay(list, item, width, depth);
        // A list with no such item fails the test and returns a default item.
        ADD_FAILURE() << "no item";
        return {};
    }
    // A null galley reads as "", so a marker that was not drawn can be compared as text.
    static std::string text_of(const text::GalleyPtr& g) { return g ? text_test::glyph_text(*g) : std::string(); }
};

TEST_F(ItemLayout, ATopMarginCollapsesWithTheLargerBottomMarginBeforeIt) {
    props::BlockStyle& ends = els.block_style();
    // floor(4 * 12 / 3) = 16 pixels under the default text size.
    ends.margins.values[2] = 12;  // 16 pixels
    props::BlockStyle& begins = els.block_style();
    begins.margins.values[0] = 8;  // 10 pixels
    const auto with_block = [&](const char* text, props::BlockStyle& s) {
        page::Element el = els.paragraph(text);
        el.blocks.push_back({0, el.text_end, page::BlockStyleRef(s)});
        return el;
    };
    // The first paragraph ends a block with a 16-pixel bottom margin, and the second begins one
    // with a 10-pixel top margin.
    const auto after_paragraph = fixtures::list_of(with_block("before", ends), with_block("after", begins));
    const LaidOutItem first = lay_last(fixtures::list_of(with_block("before", ends)));
    // A lone item reserves its own bottom margin below its content.
    EXPECT_FLOAT_EQ(first.height, first.content_rect.max.y + 16) << "the bottom margin is part of the item";

    const LaidOutItem collapsed = lay_last(after_paragraph);
    // The paragraph before already reserved 16 pixels, more than this item's 10, so nothing is
    // added above.
    EXPECT_FLOAT_EQ(collapsed.content_rect.min.y, 0) << "the larger margin before it wins";
    const LaidOutItem after_table = lay_last(fixtures::list_of(fixtures::Elements::table(1), with_block("after", begins)));
    // Nothing collapses after a table, so the full 10 pixels sit above the content.
    EXPECT_FLOAT_EQ(after_table.content_rect.min.y, 10) << "a table keeps no margin";
    // The two items differ only in those 10 pixels.
    EXPECT_FLOAT_EQ(after_table.height - collapsed.height, 10);
}

TEST_F(ItemLayout, OnlyTheFirstSliceHasTheTopInsetsAndTheMarkerOnlyTheLastTheBottomOnes) {
    props::BlockStyle& box = els.block_style();
    box.margins.values[0] = 6;   // 8 pixels
    box.margins.values[2] = 9;   // 12 pixels
    // 3-point borders at the top and bottom, 4 pixels each.
    box.borders = {props::BorderSide{std::nullopt, 3, 1}, {}, props::BorderSide{std::nullopt, 3, 1}, {}};
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "marker dropped" : "marker drawn");
        // With "3. " at the start of the text, the number marker is dropped. The second pass
        // checks that insets and indent stay the same either way.
        std::string text = dropped ? "3. " : "";
        // About 20000 bytes of text split the paragraph into three slices.
        for (int i = 0; text.size() < 20000; ++i) text += "words of a long list item ";
        page::Element el = els.paragraph(text);
        el.marker.what = page::ListMarker::Number{3};
        el.blocks.push_back({0, el.text_end, page::BlockStyleRef(box)});
        const auto list = fixtures::list_of(std::move(el));
        const auto items = layout::split_items(list);
        ASSERT_EQ(items.size(), 3u);
        std::vector<LaidOutItem> laid;
        for (const ViewItem& item : items) laid.push_back(lay(list, item));
        // Every slice is indented 16 pixels for the marker, whether it is drawn or not.
        for (const LaidOutItem& l : laid) EXPECT_FLOAT_EQ(l.text_offset.x, 16) << "indented for the marker";
        // Only the first slice carries the top margin of 8 and the border of 4.
        EXPECT_FLOAT_EQ(laid[0].text_offset.y, 8 + 4);
        EXPECT_FLOAT_EQ(laid[1].text_offset.y, 0);
        EXPECT_FLOAT_EQ(laid[2].text_offset.y, 0);
        EXPECT_FLOAT_EQ(laid[0].height, laid[0].content_rect.max.y);
        EXPECT_FLOAT_EQ(laid[1].height, laid[1].content_rect.max.y);
        // Only the last slice reserves the bottom border of 4 and the margin of 12 below its
        // content.
        EXPECT_FLOAT_EQ(laid[2].height, laid[2].content_rect.max.y + 4 + 12);
        EXPECT_EQ(text_of(laid[0].marker_text), dropped ? "" : "3.");
        EXPECT_EQ(laid[1].marker_text, nullptr);
        EXPECT_EQ(laid[2].marker_text, nullptr);
        for (const LaidOutItem& l : laid) EXPECT_EQ(l.marker_shape, LaidOutItem::NO_MARKER);
    }
}

TEST_F(ItemLayout, AMarkerTheTextAlreadyBeginsWithIsDropped) {
    struct Case {
        const char* name;
        page::ListMarker::Number number;
        const char* text;
        const char* marker;  // drawn, or "" for none
    };
    const Case cases[] = {
        {"the number and its full stop after spaces", {3}, "  3. Item", ""},
        {"after a no-break space", {3}, "\u00A03. Item", ""},
        {"the number alone", {3}, "3 Item", ""},
        {"the number followed by another digit", {3}, "34 Item", ""},
        {"text that does not begin with it", {3}, "Item 3.", "3."},
        {"another number", {12}, "1 Item", "12."},
        // Only the marker's length plus 8 bytes of text are read ("3" and 8 bytes here).
        {"the number as the last byte read", {3}, "        3. Item", ""},
        {"the number past the bytes read", {3}, "         3. Item", "3."},
    };
    // Each case is a fresh one-paragraph list. Leading spaces and a no-break space are skipped
    // before the number is compared.
    for (const Case& c : cases) {
        page::Element el = els.paragraph(c.text);
        el.marker.what = c.number;
        const LaidOutItem out = lay_last(fixtures::list_of(std::move(el)));
        EXPECT_EQ(text_of(out.marker_text), c.marker) << c.name;
        EXPECT_FLOAT_EQ(out.text_offset.x, 16) << c.name;
    }
    // A text marker the same way; an empty one is never drawn.
    page::Element same = els.paragraph("a) first");
    // "a)" begins the text, so nothing is drawn.
    same.marker.what = page::ListMarker::Text{"a)"};
    EXPECT_EQ(lay_last(fixtures::list_of(std::move(same))).marker_text, nullptr);
    page::Element other = els.paragraph("first");
    other.marker.what = page::ListMarker::Text{"a)"};
    EXPECT_EQ(text_of(lay_last(fixtures::list_of(std::move(other))).marker_text), "a)");
    page::Element empty = els.paragraph("first");
    empty.marker.what = page::ListMarker::Text{""};
    EXPECT_EQ(lay_last(fixtures::list_of(std::move(empty))).marker_text, nullptr);
}

TEST_F(ItemLayout, AMarkerFoundInTheTextIsDrawnRightAlignedBeforeIt) {
    fixtures::Para& p = els.para();
    props::TextStyle bold;
    bold.bold = true;
    p.text("iv", bold).text(".").text("Item text");
    p.el.marker.what = page::ListMarker::Number{4};
    // With marker_end_found set, the marker is taken from the text up to marker_end: here the bold
    // "iv" and the ".".
    p.el.marker_end_found = 1;
    p.el.marker_end = 3;  // the content begins after "iv."
    const auto list = fixtures::list_of(fixtures::Elements::take(p));
    const LaidOutItem out = lay_last(list);
    ASSERT_TRUE(out.marker_text);
    ASSERT_TRUE(out.text);
    EXPECT_EQ(text_of(out.marker_text), "iv.");
    EXPECT_EQ(text_of(out.text), "Item text") << "not repeated in the text";
    // The marker's right edge lies 8 pixels (px(6)) left of the 16-pixel text indent.
    const float right = out.marker_text_offset.x + out.marker_text->size().x;
    EXPECT_NEAR(right, 16 - 8, 0.5f) << "px(6) left of the text";
    EXPECT_EQ(out.marker_text_offset.x, std::round(out.marker_text_offset.x)) << "on a whole pixel";
    // The marker's first baseline and the text's must meet within a pixel.
    const auto own = layout::first_baseline(*out.marker_text), text = layout::first_baseline(*out.text);
    ASSERT_TRUE(own && text);
    EXPECT_NEAR(out.marker_text_offset.y + *own, out.text_offset.y + *text, 1.0f) << "on the text's first baseline";
    EXPECT_TRUE(out.glyph_ranges.front().doc_start >= 3) << "the glyph map starts after the marker";

    fixtures::Para& q = els.para();
    q.text("no marker end here");
    q.el.marker.what = page::ListMarker::Number{4};
    q.el.marker_end_found = 1;
    // marker_end 2 falls inside the only run, so no marker can be cut from the text.
    q.el.marker_end = 2;
    const LaidOutItem none = lay_last(fixtures::list_of(fixtures::Elements::take(q)));
    EXPECT_EQ(none.marker_text, nullptr) << "no run ends by the marker's end";
    EXPECT_EQ(text_of(none.text), "no marker end here");
}

// A number marker sits on the text's first baseline rounded to a whole pixel, its own baseline
// taken off and the difference rounded again; without a text baseline it sits at the text's top.
TEST_F(ItemLayout, ANumberMarkerTakesTheTextsRoundedBaseline) {
    // The item in a list block with padding above.
    props::BlockStyle padded;
    // differs counts the cases where rounding once would place the marker elsewhere than rounding
    // twice.
    int differs = 0, cases = 0;
    // Each ppp value gets a new headless context. Fractional values let the padded text top fall
    // off the pixel grid.
    for (const float ppp : {1.0f, 1.25f, 1.5f, 1.75f}) {
        ctx = text::TextContext::headless(ppp);
        for (std::uint8_t pad = 1; pad <= 4; ++pad) {
            padded.padding.top = pad;
            for (std::uint8_t size = 8; size <= 14; ++size) {
                SCOPED_TRACE(::testing::Message()
                             << "ppp " << ppp << ", padding " << int(pad) << ", " << int(size) << " points");
                // The marker "7." found in the text, larger than the text after it.
                fixtures::Para& p = els.para();
                props::TextStyle big, small;
                big.font_size = 30;
                small.font_size = size;
                p.text("7.", big).text("Item text", small);
                p.el.marker.what = page::ListMarker::Number{7};
                p.el.marker_end_found = 1;
                p.el.marker_end = 2;
                p.el.blocks.push_back({0, p.el.text_end, page::BlockStyleRef(padded)});
                const LaidOutItem out = lay_last(fixtures::list_of(fixtures::Elements::take(p)));
                ASSERT_TRUE(out.marker_text && out.text);
                const float top = out.text_offset.y;
                const float own = *layout::first_baseline(*out.marker_text), text = *layout::first_baseline(*out.text);
                // Rounds to a whole physical pixel. At ppp 1.5, 10.4 becomes round(15.6) / 1.5 =
                // 16 / 1.5, about 10.67.
                const auto round_px = [ppp](float v) { return static_cast<float>(std::round(double(v) * ppp) / ppp); };
                // The text's baseline is rounded first, then the marker's own baseline is
                // subtracted and the result is rounded again.
                const float want = round_px(round_px(top + text) - own);
                EXPECT_FLOAT_EQ(out.marker_text_offset.y, want);
                // The comparison adds 0 or 1.
                differs += round_px(top + text - own) != want;
                ++cases;
            }
        }
    }
    // Baselines sit on the pixel grid, so only a top half a pixel off it, above a larger marker,
    // tells the two roundings apart.
    EXPECT_GT(differs, 0) << "of " << cases << " cases, none tells one rounding from two";
    // Restores the default context for the empty-item check.
    ctx = text::TextContext::headless();

    // An empty list item has no baseline: the marker sits at the top of its text.
    fixtures::Para& empty = els.para();
    empty.el.marker.what = page::ListMarker::Number{2};
    // A block covering no text still brings its top padding, which pushes the text down.
    empty.el.blocks.push_back({0, 0, page::BlockStyleRef(padded)});
    const LaidOutItem out = lay_last(fixtures::list_of(fixtures::Elements::take(empty)));
    ASSERT_TRUE(out.marker_text);
    EXPECT_GT(out.text_offset.y, 0);
    // The empty text has no baseline, so the marker's top equals the text's top.
    EXPECT_FLOAT_EQ(out.marker_text_offset.y, out.text_offset.y);
}

TEST_F(ItemLayout, ABulletIsADiscOnTheFirstBaseline) {
    fixtures::Para& p = els.para();
    p.text("bulleted");
    p.el.marker.what = page::ListMarker::Bullet{};
    // The disc takes the paragraph's text colour.
    p.style().colours.text = props::Rgb{10, 20, 30};
    const LaidOutItem out = lay_last(fixtures::list_of(fixtures::Elements::take(p)));
    EXPECT_EQ(out.marker_shape, LaidOutItem::DISC);
    EXPECT_EQ(out.marker_colour, Color32::from_rgb(10, 20, 30));
    // The default paragraph uses the sans slot at 16 pixels.
    const layout::LineMetrics m = layout::line_metrics(layout::SLOT_SANS, false, false, 16);
    // The disc's side is three eighths of the ascent.
    const float side = static_cast<float>(3 * m.ascent / 8);
    EXPECT_FLOAT_EQ(out.marker_rect.max.x, 16 - 8);
    EXPECT_FLOAT_EQ(out.marker_rect.width(), side);
    EXPECT_FLOAT_EQ(out.marker_rect.height(), side);
    const float baseline = std::round(*layout::first_baseline(*out.text));
    // The disc's top lies nine sixteenths of the ascent above the text's rounded first baseline.
    EXPECT_FLOAT_EQ(out.marker_rect.min.y, baseline - static_cast<float>(9 * m.ascent / 16));
    EXPECT_EQ(out.marker_text, nullptr);
}

TEST_F(ItemLayout, HorizontalRules) {
    struct Case {
        const char* name;
        std::uint16_t width, size;
        std::uint8_t flags, alignment;
        bool dark;
        std::vector<layout::FilledRect> want;
    };
    // The dark theme's text colour, used for outlines.
    const Color32 black = Color32::BLACK, ink = fixtures::page_style(true).text_colour();
    // Rules span x 1 to 400 in a 400-pixel item, starting 2 pixels down. The half rule is 200 wide
    // from 101. The 150-pixel rule on the right starts at 251 and is cut from 401 to 400.
    const Case cases[] = {
        {"half, centred", 50, 0, 0x0A, 1, false, {{{{101, 2}, {301, 4}}, black}}},
        {"half, centred, dark: an outline", 50, 0, 0x0A, 1, true,
         {{{{101, 2}, {301, 3}}, ink}, {{{101, 3}, {301, 4}}, ink}, {{{101, 2}, {102, 4}}, ink}, {{{300, 2}, {301, 4}}, ink}}},
        {"a thin rule in the dark has its top line only", 50, 1, 0x0A, 1, true, {{{{101, 2}, {301, 3}}, ink}}},
        {"150 pixels on the right, cut at the width", 150, 3, 0x08, 2, false, {{{{251, 2}, {400, 5}}, black}}},
        {"width 0 is the whole width", 0, 40, 0x08, 0, false, {{{{1, 2}, {400, 17}}, black}}},
        {"more than 100 percent is 100", 250, 0, 0x0A, 0, false, {{{{1, 2}, {400, 4}}, black}}},
    };
    for (const Case& c : cases) {
        style = fixtures::page_style(c.dark);
        fixtures::Para& p = els.para();
        p.line_break();
        p.style().block_flags = c.flags;
        p.style().rule_width = c.width;
        p.style().rule_size = c.size;
        p.style().alignment = c.alignment;
        const LaidOutItem out = lay_last(fixtures::list_of(fixtures::Elements::take(p)), 400);
        EXPECT_EQ(out.fills, c.want) << c.name;
        // Size 0 draws 2 pixels, and larger sizes stop at 15, so size 40 ends at 2 + 15 = 17.
        const float thickness = c.size == 0 ? 2.0f : std::min<float>(c.size, 15);
        EXPECT_FLOAT_EQ(out.height, 2 + thickness + 2) << c.name << ": 2 pixels above and below";
        EXPECT_EQ(out.text, nullptr) << c.name;
    }

    fixtures::Para& text = els.para();
    text.text("not a rule");
    // The same flags on a paragraph with text still leave its text laid out.
    text.style().block_flags = 0x08;
    EXPECT_TRUE(lay_last(fixtures::list_of(fixtures::Elements::take(text))).text) << "a rule has no text";
}

// The 2 pixels above and below a rule include the margins around it: a margin of 1 pixel leaves
// 1 of room, a wider one none, and the item keeps its margins whole.
TEST_F(ItemLayout, TheRoomAroundARuleCountsItsMargins) {
    struct Case {
        const char* name;
        std::uint16_t top, bottom;  // margin values
        float y0, height;
    };
    // Margin values are points: 1 is floor(4/3) = 1 pixel and 3 is 4 pixels. A 4-pixel margin
    // alone exceeds the 2 pixels, so the rule starts at 4 and no room is added. A 1-pixel margin
    // below leaves 1 more pixel.
    const Case cases[] = {
        {"no margins", 0, 0, 2, 2 + 2 + 2},
        {"1 pixel above and below", 1, 1, 1 + 1, 1 + 1 + 2 + 1 + 1},
        {"4 pixels above, 1 below", 3, 1, 4, 4 + 2 + 1 + 1},
        {"1 pixel above, 4 below", 1, 3, 1 + 1, 1 + 1 + 2 + 4},
    };
    for (const Case& c : cases) {
        props::BlockStyle& box = els.block_style();
        box.margins.values[0] = c.top;
        box.margins.values[2] = c.bottom;
        fixtures::Para& p = els.para();
        p.line_break();
        p.style().block_flags = 0x08;
        page::Element el = fixtures::Elements::take(p);
        el.blocks.push_back({0, el.text_end, page::BlockStyleRef(box)});
        const LaidOutItem out = lay_last(fixtures::list_of(std::move(el)), 400);
        // The only fill is the rule itself, 2 pixels thick.
        ASSERT_EQ(out.fills.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(out.fills[0].rect.min.y, c.y0) << c.name;
        EXPECT_FLOAT_EQ(out.fills[0].rect.max.y, c.y0 + 2) << c.name;
        EXPECT_FLOAT_EQ(out.height, c.height) << c.name;
    }
}

TEST_F(ItemLayout, PreformattedTextOverflowsHalfAPixelPastTheWidth) {
    const auto make = [&] {
        fixtures::Para& p = els.para();
        p.text("a preformatted line that does not wrap");
        p.el.kind = page::ElementKind::Preformatted;
        return fixtures::list_of(fixtures::Elements::take(p));
    };
    // At 1000 pixels the line fits, and its right edge is the reference for the narrower widths.
    const LaidOutItem wide = lay_last(make(), 1000);
    ASSERT_GT(wide.content_right, 100);
    EXPECT_FALSE(wide.overflows);
    // 0.4 pixels short still counts as fitting, while 0.6 pixels short does not.
    const LaidOutItem within = lay_last(make(), wide.content_right - 0.4f);
    EXPECT_FALSE(within.overflows);
    const LaidOutItem past = lay_last(make(), wide.content_right - 0.6f);
    EXPECT_TRUE(past.overflows);
    EXPECT_FLOAT_EQ(past.content_right, wide.content_right) << "never wrapped";
}

TEST_F(ItemLayout, LinkAreasCoverTheLinkedTextRowByRow) {
    fixtures::Para& p = els.para();
    p.text("see ").text("here").text(" and ").text("there and everywhere else");
    // Runs 1 and 3, "here" and "there and everywhere else", link to 3 and 5.
    auto& runs = p.el.runs;
    std::get<page::TextRun>(runs[1]).linked = 1;
    std::get<page::TextRun>(runs[1]).link = 3;
    std::get<page::TextRun>(runs[3]).linked = 1;
    std::get<page::TextRun>(runs[3]).link = 5;
    const auto list = fixtures::list_of(fixtures::Elements::take(p));
    const LaidOutItem out = lay_last(list, 400);
    ASSERT_EQ(out.link_areas.size(), 2u);
    // At 400 pixels both links sit on the first row.
    const text::Row& row = out.text->rows[0];
    const auto glyph_x = [&](std::size_t i) { return row.pos.x + row.glyphs[i].pos.x; };
    EXPECT_EQ(out.link_areas[0].link, 3);
    // Glyphs 0 to 3 are "see ", 4 to 7 "here" and 8 to 12 " and ", so link 5 begins at glyph 13.
    EXPECT_FLOAT_EQ(out.link_areas[0].min_x, glyph_x(4));
    EXPECT_FLOAT_EQ(out.link_areas[0].max_x, glyph_x(7) + row.glyphs[7].advance_width);
    EXPECT_FLOAT_EQ(out.link_areas[0].min_y, row.pos.y);
    EXPECT_FLOAT_EQ(out.link_areas[0].max_y, row.pos.y + row.size.y);
    EXPECT_EQ(out.link_areas[1].link, 5);
    EXPECT_FLOAT_EQ(out.link_areas[1].min_x, glyph_x(13));

    // At 90 pixels the second link wraps and gets one area per row.
    const LaidOutItem narrow = lay_last(list, 90);
    ASSERT_GT(narrow.text->rows.size(), 2u);
    std::size_t rows_with_link_5 = 0;
    for (const layout::LinkArea& a : narrow.link_areas) rows_with_link_5 += a.link == 5;
    EXPECT_GE(rows_with_link_5, 2u) << "an area never spans two rows";

    const LaidOutItem plain = lay_last(fixtures::list_of(els.paragraph("no links")));
    EXPECT_TRUE(plain.link_areas.empty());
}

TEST_F(ItemLayout, BackgroundsOfTheParagraphsOwnStyle) {
    struct Case {
        const char* name;
        std::optional<props::Rgb> colour;
        bool dark;
        std::optional<Color32> want;
    };
    // A colour equal to the page's own, here 255, 255, 255, adds no background, and the dark theme
    // drops paragraph backgrounds.
    const Case cases[] = {
        {"its own colour", props::Rgb{1, 2, 3}, false, Color32::from_rgb(1, 2, 3)},
        {"the page's colour is no background", props::Rgb{255, 255, 255}, false, std::nullopt},
        {"none in the dark theme", props::Rgb{1, 2, 3}, true, std::nullopt},
        {"none set", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        style = fixtures::page_style(c.dark);
        fixtures::Para& p = els.para();
        p.text("text");
        p.style().colours.background = c.colour;
        EXPECT_EQ(lay_last(fixtures::list_of(fixtures::Elements::take(p))).background, c.want) << c.name;
    }
}

TEST_F(ItemLayout, ItemsThatNameNoElementOfTheirKindAreEmpty) {
    const auto list = fixtures::list_of(els.paragraph("text"), fixtures::Elements::table(1));
    // Kinds that do not fit the element named: index 2 is past the two-element list, element 0 is
    // a paragraph, element 1 is the table, and 7 is no known kind. Each gives an empty zero-height
    // item.
    for (const ViewItem& item : {ViewItem{ViewItem::SLICE, true, true, 2, {}}, ViewItem{ViewItem::CONTAINER, false, false, 0, {}},
                                 ViewItem{ViewItem::SLICE, true, true, 1, {}}, ViewItem{7, true, true, 0, {}}}) {
        const LaidOutItem out = lay(list, item);
        EXPECT_EQ(out.height, 0);
        EXPECT_EQ(out.content_rect, gfx::Rect::nothing());
        EXPECT_EQ(out.marker_shape, LaidOutItem::NO_MARKER);
        EXPECT_FALSE(out.text || out.table);
    }
    // An empty list stacks nothing and has zero height.
    const layout::StackedItems none = layout::layout_elements(ctx, {}, style, 400, 0, 400);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.height, 0);
}

TEST_F(ItemLayout, StackedItemsFollowEachOther) {
    const auto list = fixtures::list_of(els.paragraph("one"), els.paragraph("two"), els.paragraph("three"));
    // Each item's y is the sum of the heights before it, and the stack's height is the total.
    const layout::StackedItems stack = layout::layout_elements(ctx, list, style, 300, 0, 300);
    ASSERT_EQ(stack.items.size(), 3u);
    float y = 0;
    for (const layout::StackedItem& s : stack.items) {
        EXPECT_FLOAT_EQ(s.y, y);
        EXPECT_GT(s.item.height, 0);
        y += s.item.height;
    }
    EXPECT_FLOAT_EQ(stack.height, y);
}

TEST_F(ItemLayout, TablesDeeperThanEightLevelsAreALabel) {
    page::Element t = fixtures::Elements::table(1);
    // One cell holding a paragraph. The table's left margin of 6 points gives 8 pixels.
    fixtures::container(t).cells[fixtures::add_cell(t, 0, 0)].push_back(els.paragraph("cell"));
    fixtures::container(t).style.margins.values = {0, 0, 0, 6, 0, 0, 0, 0};  // left 8 pixels
    const auto list = fixtures::list_of(std::move(t));
    // At depth 8 the table is still laid out, and at depth 9 it becomes a framed label.
    const LaidOutItem table = lay_last(list, 400, 8);
    EXPECT_TRUE(table.table);
    EXPECT_FALSE(table.framed);

    const LaidOutItem label = lay_last(list, 400, 9);
    EXPECT_FALSE(label.table);
    EXPECT_TRUE(label.framed);
    ASSERT_TRUE(label.text);
    EXPECT_EQ(text_of(label.text), "[tableau]");
    EXPECT_EQ(label.text->job->sections[0].format.color, style.colours[layout::COLOUR_SECONDARY_TEXT]);
    EXPECT_FLOAT_EQ(label.text->job->sections[0].format.font_id.size, 0.8f * style.font_px);
    // The label's centre is 8 + 392 / 2 = 204, centred in the 392 pixels right of the margin.
    const float middle = label.text_offset.x + (label.text->rect.min.x + label.text->rect.max.x) / 2;
    EXPECT_NEAR(middle, 8 + 392.0f / 2, 1) << "centred in the table's room";
    const layout::LineMetrics m = layout::line_metrics(layout::SLOT_SANS, false, false, 16);
    // The label box is twice the line height plus two leadings, with 0.6 of the font size as
    // padding above and below.
    const float box = 2.0f * static_cast<float>(m.height + 2 * m.external_leading), pad = 0.6f * style.font_px;
    EXPECT_EQ(label.content_rect, (gfx::Rect{{8, pad}, {400, pad + box}}));
    EXPECT_FLOAT_EQ(label.height, 2 * pad + box);
}

TEST_F(ItemLayout, ATableIsPlacedByItsAlignmentWhenItFits) {
    struct Case {
        const char* name;
        std::uint16_t width;
        std::uint8_t alignment;
        float x;
    };
    // 400 wide, a left margin of 8 pixels: 392 of room.
    const Case cases[] = {
        {"centred", 101, 1, 8 + 145},  // floor(291 / 2)
        {"right", 100, 2, 8 + 292},
        {"left", 100, 0, 8},
        {"justified counts as left", 100, 3, 8},
        {"too wide for its room", 500, 1, 8},
    };
    // With 392 pixels of room, centring 101 leaves 291, halved down to 145, and right alignment
    // puts 100 at 292.
    for (const Case& c : cases) {
        page::Element t = fixtures::Elements::table(1);
        const std::size_t cell = fixtures::add_cell(t, 0, 0);
        auto& table = fixtures::container(t);
        table.table.cells[cell].format.padding = {0, 0, 0, 3};  // a column that asks for 4 pixels
        // With width_mode 0 the table takes width as its pixel width, even 500 in 392 pixels of
        // room, as the width check expects.
        table.table.format.width_mode = 0;
        table.table.format.width = c.width;
        table.style.margins.values = {0, 0, 0, 6, 0, 0, 0, 0};
        table.style.alignment = c.alignment;
        const LaidOutItem out = lay_last(fixtures::list_of(std::move(t)));
        ASSERT_TRUE(out.table) << c.name;
        EXPECT_FLOAT_EQ(out.table->width, c.width) << c.name;
        // A table too wide for its room falls back to the left edge after the margin.
        EXPECT_FLOAT_EQ(out.text_offset.x, c.x) << c.name;
        EXPECT_EQ(out.content_rect, (gfx::Rect{{c.x, 0}, {c.x + c.width, out.table->height}})) << c.name;
        EXPECT_FLOAT_EQ(out.height, out.table->height) << c.name;
    }
}

// [SECTION] Invariants over every item of crafted pages

// Whether `inner` lies in `outer`, a little rounding allowed.
bool within(const gfx::Rect& inner, const gfx::Rect& outer) {
    // A tolerance of 0.01 pixel for float rounding.
    constexpr float e = 0.01f;
    return inner.min.x >= outer.min.x - e && inner.min.y >= outer.min.y - e && inner.max.x <= outer.max.x + e &&
           inner.max.y <= outer.max.y + e;
}

// `above`: how far the bands of enclosing blocks may reach up into the item before, where the
// margins of the two collapsed, so that a block's background and side borders run on unbroken.
void check_item(const LaidOutItem& item, float width, float above, const std::string& what) {
    SCOPED_TRACE(what);
    // Later checks assume a finite, non-negative height.
    ASSERT_TRUE(std::isfinite(item.height));
    ASSERT_GE(item.height, 0);
    const gfx::Rect bounds{{0, 0}, {width, item.height}};
    // An empty content rect (min below max, like Rect::nothing()) has no bottom to compare.
    if (item.content_rect.min.y <= item.content_rect.max.y) {
        EXPECT_GE(item.height + 0.01f, item.content_rect.max.y);
    }
    for (const layout::FilledRect& f : item.fills)
        EXPECT_TRUE(within(f.rect, {{0, -above}, {width, item.height}})) << "fill";
    for (std::size_t i = 1; i < item.glyph_ranges.size(); ++i) {
        const layout::GlyphRange& a = item.glyph_ranges[i - 1];
        const layout::GlyphRange& b = item.glyph_ranges[i];
        // Glyph ranges must not overlap in the layout job and must keep document order.
        EXPECT_LE(a.job_end, b.job_start) << "glyph ranges in text order";
        EXPECT_LE(a.doc_start, b.doc_start);
    }
    // Without text there is nothing to link or underline.
    if (!item.text) {
        EXPECT_TRUE(item.link_areas.empty() && item.decorations.empty());
        return;
    }
    const gfx::Vec2 at = item.text_offset;
    const gfx::Rect text_rect = item.text->rect.translate(at);
    // Underlines stay within the text's horizontal extent and within the item's height.
    for (const layout::Decoration& d : item.decorations) {
        EXPECT_TRUE(within({{d.x0 + at.x, d.y0 + at.y}, {d.x1 + at.x, d.y1 + at.y}}, {{text_rect.min.x, 0}, {text_rect.max.x, item.height}}))
            << "underline";
    }
    // Every glyph inside an area shows text of that link, and every linked glyph lies in one.
    const auto maps = layout::run_glyph_ranges(*item.text);
    // Returns the link of the glyph range holding a glyph's job offset. It returns -1 when the
    // glyph is unmatched, lies outside every range, or its range is not linked.
    const auto link_of = [&](const layout::GlyphMatch& m) -> int {
        if (!m.matched) return -1;
        for (const layout::GlyphRange& r : item.glyph_ranges)
            if (r.job_start <= m.offset && m.offset < r.job_end) return r.linked ? r.link : -1;
        return -1;
    };
    for (const layout::LinkArea& a : item.link_areas)
        EXPECT_TRUE(within({{a.min_x + at.x, a.min_y + at.y}, {a.max_x + at.x, a.max_y + at.y}}, bounds)) << "link area";
    for (std::size_t r = 0; r < item.text->rows.size(); ++r) {
        const text::Row& row = item.text->rows[r];
        for (std::size_t g = 0; g < row.glyphs.size(); ++g) {
            // Each glyph is tested at its horizontal middle and its row's vertical middle. When
            // areas overlap, the last one that holds the point wins.
            const float mid = row.pos.x + row.glyphs[g].pos.x + row.glyphs[g].advance_width / 2;
            const float y = row.pos.y + row.size.y / 2;
            int in = -1;
            for (const layout::LinkArea& a : item.link_areas)
                if (a.min_x <= mid && mid <= a.max_x && a.min_y <= y && y <= a.max_y) in = a.link;
            // A linked glyph outside every area, or an unlinked glyph inside one, fails here.
            EXPECT_EQ(in, link_of(maps[r].glyphs[g])) << "glyph " << g << " of row " << r;
        }
    }
}

void check_page(const text::TextContext& ctx, const std::vector<page::Element>& elements,
                const layout::PageStyle& style, const std::string& what) {
    // Items are split once and laid out at 400 and at 90 pixels, the narrow width forcing wraps.
    const auto items = layout::split_items(elements);
    for (const float width : {400.0f, 90.0f}) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ViewItem& v = items[i];
            const LaidOutItem item = layout::layout_item(ctx, elements, v, style, width, 0, width);
            const std::string name = what + " item " + std::to_string(i) + " at " + std::to_string(width);
            if (!item.table) {
                float above = 0;
                // The first slice after a paragraph may draw its block bands up into that
                // paragraph's bottom margin. The allowance is the paragraph's outer bottom inset,
                // taken for a slice that ends it but does not begin it, so only its bottom edge
                // counts.
                if (v.first_slice && v.element > 0 && !elements[v.element - 1].is_container()) {
                    const page::Element& prev = elements[v.element - 1];
                    above = layout::block_insets(prev, layout::slice_blocks(prev, 0), false, true, style.text_size)
                                .outer_bottom;
                }
                check_item(item, width, above, name);
                continue;
            }
            // A table is checked through the items of each cell, at the cell's content width and
            // with no allowance above.
            for (const layout::LaidOutCell& cell : item.table->cells)
                for (const layout::StackedItem& s : cell.items)
                    check_item(s.item, cell.content_box.width(), 0, name + " cell item");
        }
    }
}

TEST_F(ItemLayout, InvariantsOfACraftedPage) {
    std::vector<page::Element> list;
    // A bulleted list in a bordered block with margins, a numbered item, a link over a wrapped
    // text, images, underlines and a preformatted line.
    props::BlockStyle& box = els.block_style();
    box.margins.values = {4, 4, 4, 4, 0, 0, 0, 0};
    box.borders = {props::BorderSide{props::Rgb{200, 0, 0}, 2, 1}, props::BorderSide{std::nullopt, 1, 1},
                   props::BorderSide{std::nullopt, 2, 1}, props::BorderSide{std::nullopt, 1, 1}};
    box.padding = {3, 3, 3, 3};
    box.colours.background = props::Rgb{230, 230, 250};
    props::BlockStyle& inner = els.block_style();
    inner.margins.values = {6, 8, 2, 8, 0, 0, 0, 0};
    props::TextStyle underlined, link;
    underlined.underline = true;
    link.underline = true;
    link.link_underline = true;
    // The text offset where the next paragraph begins. The builder advances p.offset past the text
    // it adds.
    std::uint32_t at = 0;
    for (int i = 0; i < 4; ++i) {
        fixtures::Para& p = els.para();
        p.offset = at;
        p.el.text_start = at;
        if (i % 2 == 0) {
            p.el.marker.what = page::ListMarker::Bullet{};
        } else {
            p.el.marker.what = page::ListMarker::Number{static_cast<std::uint32_t>(i)};
        }
        p.text("item " + std::to_string(i) + " with ").text("a link that wraps over rows", link).text(" and ");
        p.text("underlined words", underlined).image(30, 20).text(" after the image.");
        // Run 1 is the linked text, and each item links to its own index.
        std::get<page::TextRun>(p.el.runs[1]).linked = 1;
        std::get<page::TextRun>(p.el.runs[1]).link = static_cast<std::uint16_t>(i);
        at = p.offset;
        list.push_back(fixtures::Elements::take(p));
    }
    for (page::Element& el : list) {
        // The outer box spans from the first item's start to the last item's end, so only the
        // first item begins it and only the last ends it. The inner block covers one item each.
        el.blocks.push_back({list.front().text_start, list.back().text_end, page::BlockStyleRef(box)});
        el.blocks.push_back({el.text_start, el.text_end, page::BlockStyleRef(inner)});
    }
    fixtures::Para& pre = els.para();
    pre.text("  preformatted   line   that   runs   on");
    pre.el.kind = page::ElementKind::Preformatted;
    list.push_back(fixtures::Elements::take(pre));
    // An empty paragraph with the rule flags used above.
    fixtures::Para& rule = els.para();
    rule.style().block_flags = 0x08;
    list.push_back(fixtures::Elements::take(rule));
    check_page(ctx, list, style, "crafted");
    // The same page again in the dark theme.
    style = fixtures::page_style(true);
    check_page(ctx, list, style, "crafted, dark");
}

TEST_F(ItemLayout, InvariantsOfADocumentsPage) {
    // A document fixture whose first page is built into elements and checked like the crafted one.
    testsupport::RichPage r;
    const auto doc = r.d.open();
    ASSERT_TRUE(doc) << r.d.open_error;
    const auto built = page::build_page(doc, 0);
    ASSERT_TRUE(built) << built.error().fmt();
    check_page(ctx, built->elements, style, "document");
    // The invariants only say something if the page has markers, links and a table, which the loop
    // confirms.
    bool marker = false, links = false, table = false;
    for (const ViewItem& item : layout::split_items(built->elements)) {
        const LaidOutItem out = lay(built->elements, item);
        marker |= out.marker_text != nullptr || out.marker_shape == LaidOutItem::DISC;
        links |= !out.link_areas.empty();
        table |= out.table != nullptr;
    }
    EXPECT_TRUE(marker && links && table) << "the page holds markers, links and a table";
}

}  // namespace
