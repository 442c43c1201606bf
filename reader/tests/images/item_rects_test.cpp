// Link areas and highlight rectangles of whole item trees in screen points: the item's own, its
// table caption's and its cells' at their places, and a cell's cut to its content, those left
// without area dropped.
#include "images/item_rects.h"

#include "support/crafted_galley.h"
#include "support/rect_printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using layout::HighlightRect;
using layout::LaidOutItem;
using layout::LinkArea;
using layout::TextRange;

// An item whose text is "abcd" at document positions [first, first + 4), 10 points a glyph.
LaidOutItem text_item(std::uint32_t first, gfx::Vec2 text_offset = {}) {
    LaidOutItem it;
    it.text = fixtures::crafted_galley({"abcd"});
    it.glyph_ranges = {fixtures::run_of(0, 4, first, first + 4)};
    it.text_offset = text_offset;
    return it;
}

LaidOutItem linked_item(std::vector<LinkArea> areas, gfx::Vec2 text_offset = {}) {
    LaidOutItem it;
    it.link_areas = std::move(areas);
    it.text_offset = text_offset;
    return it;
}

// A table at text offset (5, 7) of its item: a caption, and one cell whose content is
// (10, 20) - (30, 50) in table coordinates; `cell_items` are stacked in it at the given y.
LaidOutItem table_item(LaidOutItem caption, std::vector<layout::StackedItem> cell_items) {
    auto t = std::make_shared<layout::LaidOutTable>();
    t->caption_items.push_back({3, std::move(caption)});
    layout::LaidOutCell cell;
    cell.cell_box = {{8, 18}, {32, 52}};
    cell.content_box = {{10, 20}, {30, 50}};
    cell.items = std::move(cell_items);
    t->cells.push_back(std::move(cell));
    t->width = 40;
    t->height = 60;
    LaidOutItem it;
    it.text_offset = {5, 7};
    it.table = t;
    return it;
}

TEST(ItemRects, LinkAreasOfTheTreeAtTheirPlacesACellsCutToItsContent) {
    std::vector<layout::StackedItem> in_cell;
    in_cell.push_back({0, linked_item({{0, 0, 5, 5, 1},       // inside
                                       {15, 25, 40, 28, 2},   // cut at the content's right edge
                                       {25, 0, 30, 5, 3},     // outside on the right
                                       {10, -2, 15, 0, 4}})});  // touches the content's top edge only
    in_cell.push_back({10, linked_item({{-5, 0, 5, 10, 5}}, {1, 1})});  // placed at y 10, cut on the left
    LaidOutItem item = table_item(linked_item({{0, 0, 2, 2, 6}}), std::move(in_cell));
    item.link_areas = {{1, 1, 4, 4, 7}};

    std::vector<LinkArea> out{{0, 0, 1, 1, 99}};  // appended to, never emptied
    images::collect_link_rects({100, 200}, item, out);
    // Table origin: (105, 207); the cell's content: (115, 227) - (135, 257).
    const std::vector<LinkArea> want{
        {0, 0, 1, 1, 99},
        {106, 208, 109, 211, 7},
        {105, 210, 107, 212, 6},
        {115, 227, 120, 232, 1},
        {130, 252, 135, 255, 2},
        {115, 238, 121, 248, 5},
    };
    EXPECT_EQ(out, want);
}

TEST(ItemRects, HighlightsOfTheTreeAtTheirPlacesACellsCutToItsContent) {
    std::vector<layout::StackedItem> in_cell;
    in_cell.push_back({0, text_item(100)});            // "abcd" 40 wide in a content 20 wide
    in_cell.push_back({25, text_item(200, {0, 2})});  // rows 20 tall from y 27: cut at the bottom
    LaidOutItem item = table_item(text_item(10, {1, 0}), std::move(in_cell));
    item.text = fixtures::crafted_galley({"xy"});
    item.glyph_ranges = {fixtures::run_of(0, 2, 0, 2)};

    const std::vector<TextRange> ranges{{1, 2}, {11, 12}, {100, 104}, {200, 202}, {203, 204}};
    std::vector<HighlightRect> out;
    images::range_rects({100, 200}, item, ranges, out);
    // The item's text at (105, 207); the caption's at (106, 210); the cell's content: (115, 227) - (135, 257).
    const std::vector<HighlightRect> want{
        {{{115, 207}, {125, 227}}, 0},
        {{{116, 210}, {126, 230}}, 1},
        {{{115, 227}, {135, 247}}, 2},  // glyphs "c" and "d" lie outside: cut away
        {{{115, 254}, {135, 257}}, 3},  // its "d" lies wholly outside: dropped
    };
    EXPECT_EQ(out, want);

    std::vector<HighlightRect> none;
    images::range_rects({100, 200}, item, {}, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
