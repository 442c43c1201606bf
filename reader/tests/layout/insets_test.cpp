// Block insets: margins that collapse until a border or padding separates them, borders and
// padding at the edges that belong to the slice, and the paragraph's own left and right room.
#include "layout/insets.h"

#include "support/table_element.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using layout::BlockInsets;

// Cases are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

constexpr config::TextSize NORMAL{false, 2, 1};  // px(v) = floor(4v / 3)

// A block's margins (points, signed), borders top and bottom (points, style 1) and padding.
struct Block {
    // Margins are signed points. The cast below stores them as unsigned bytes, so -8 arrives as
    // 248.
    std::int8_t margin_top = 0, margin_bottom = 0;
    // Border widths in points. Each border is written with style 1 and no colour.
    std::uint8_t border_top = 0, border_bottom = 0;
    props::Padding padding{};
    // The text range the block covers. The default, 0 to 10, spans the whole ten-character test
    // paragraph.
    std::uint32_t start = 0, end = 10;
};

// want is compared as a whole. With NORMAL, 10 points give floor(40/3) = 13 pixels, 6 give 8, 9
// give 12 and 12 give 16.
struct Case {
    const char* name;
    std::vector<Block> blocks;  // outermost first
    // Whether the slice begins and ends its paragraph. Without them the slice has no top or bottom
    // edge.
    bool first = true, last = true;
    BlockInsets want;
};

TEST(BlockInsets, MarginsCollapseUntilABorderOrPadding) {
    // In the first case, 10 and 6 collapse to the larger, 13 pixels. In the second, the outer
    // border ends the collapse, so the inner 6 points (8 pixels) add to the border's 1 in the
    // third value.
    const Case cases[] = {
        {"the larger of two touching margins", {{.margin_top = 10}, {.margin_top = 6}}, true, true, {13, 0, 0, 0, 0, 0}},
        {"an inner margin after the outer block's border counts inside",
         {{.margin_top = 10, .border_top = 1}, {.margin_top = 6}}, true, true, {13, 0, 1 + 8, 0, 0, 0}},
        {"inner margins collapse among themselves",
         {{.border_top = 1}, {.margin_top = 6}, {.margin_top = 9}}, true, true, {0, 0, 1 + 12, 0, 0, 0}},
        {"padding on the left only still takes a pixel at each edge",
         {{.padding = {0, 0, 0, 4}}}, true, true, {0, 0, 1, 1, 0, 0}},
        {"padding ends the outer margins", {{.margin_top = 3, .padding = {3, 0, 0, 0}}, {.margin_top = 3}}, true,
         true, {4, 0, 4 + 4, 1, 0, 0}},
        {"the bottom edge likewise", {{.margin_bottom = 6}, {.margin_bottom = 12}}, true, true, {0, 16, 0, 0, 0, 0}},
        {"a bottom border ends the outer margins of the top edge too",
         {{.border_bottom = 3}, {.margin_top = 6}}, true, true, {0, 0, 8, 4, 0, 0}},
        {"negative margins take nothing", {{.margin_top = -8, .margin_bottom = -8}}, true, true, {}},
        {"a slice that does not begin the box has no top edge",
         {{.margin_top = 10, .margin_bottom = 10, .border_top = 3, .border_bottom = 3}}, false, true,
         {0, 13, 0, 4, 0, 0}},
        {"nor one that does not end it has a bottom edge",
         {{.margin_top = 10, .margin_bottom = 10, .border_top = 3, .border_bottom = 3}}, true, false,
         {13, 0, 4, 0, 0, 0}},
        {"blocks that began earlier or end later have no edge here",
         {{.margin_top = 10, .margin_bottom = 10, .start = 1, .end = 99}, {.margin_top = 5, .start = 3}}, true, true,
         {}},
    };
    // Each case gets a fresh paragraph and one new block style per block. The ranges list is
    // outermost first, as Case.blocks is.
    fixtures::Elements els;
    for (const Case& c : cases) {
        page::Element el = els.paragraph("0123456789");
        std::vector<page::BlockRange> ranges;
        for (const Block& b : c.blocks) {
            props::BlockStyle& s = els.block_style();
            // Index 0 takes the top margin and index 2 the bottom.
            s.margins.values[0] = static_cast<std::uint8_t>(b.margin_top);
            s.margins.values[2] = static_cast<std::uint8_t>(b.margin_bottom);
            s.borders[0] = {std::nullopt, b.border_top, 1};
            s.borders[2] = {std::nullopt, b.border_bottom, 1};
            s.padding = b.padding;
            ranges.push_back({b.start, b.end, page::BlockStyleRef(s)});
        }
        EXPECT_EQ(layout::block_insets(el, ranges, c.first, c.last, NORMAL), c.want) << c.name;
    }
}

TEST(BlockInsets, LeftAndRightComeFromTheParagraphsOwnStyle) {
    fixtures::Elements els;
    fixtures::Para& p = els.para();
    p.text("x");
    // Index 3 has margin 6 and padding 3, which give 8 + 4 in the fifth value. Index 1 has margin
    // 3 and padding 1, which give 4 + 1 in the sixth.
    p.style().margins.values = {0, 3, 0, 6, 0, 0, 0, 0};
    p.style().padding = {9, 1, 9, 3};
    const page::Element el = fixtures::Elements::take(p);
    EXPECT_EQ(layout::block_insets(el, {}, true, true, NORMAL), (BlockInsets{0, 0, 0, 0, 8 + 4, 4 + 1}))
        << "its own top and bottom padding belong to no block";

    fixtures::Para& q = els.para();
    q.text("x");
    // Margin bytes of 0xF0 read as negative, so both sides take nothing.
    q.style().margins.values = {0, 0xF0, 0, 0xF0, 0, 0, 0, 0};
    EXPECT_EQ(layout::block_insets(fixtures::Elements::take(q), {}, true, true, {false, 0, 4}), BlockInsets{})
        << "negative margins";
}

}  // namespace
