// The retained layout of one view item, as the painter, hit testing and printing read it: filled
// rectangles, underlines, inline images, laid-out text with its map back to document offsets,
// link areas, the list marker, and for a table the laid-out table with its cells and caption.
// Immutable once built and owning all its data; laid-out text blocks are shared values.
#pragma once

#include "gfx/gfx.h"
#include "layout/decorations.h"
#include "layout/link_area.h"
#include "layout/paragraph_layout.h"
#include "layout/paragraph_runs.h"
#include "text/galley.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

struct LaidOutTable;

struct LaidOutItem {
    static constexpr std::uint8_t DISC = 0, SQUARE = 1, NO_MARKER = 2;

    std::vector<FilledRect> fills;          // block backgrounds and borders, rule bars; item coordinates
    std::vector<Decoration> decorations;    // text coordinates
    std::vector<ImageBox> image_boxes;      // text coordinates
    std::vector<GlyphRange> glyph_ranges;   // laid-out bytes to document offsets
    std::vector<LinkArea> link_areas;       // text coordinates
    std::optional<gfx::Color32> background; // fills content_rect
    bool overflows = false;                 // a preformatted paragraph wider than the width
    float content_right = 0;                // its content's right edge, read only when overflowing
    gfx::Rect marker_rect{};                // a bullet; item coordinates
    gfx::Color32 marker_colour;
    std::uint8_t marker_shape = NO_MARKER;
    text::GalleyPtr text;                   // the paragraph's lines, or the "[tableau]" label
    text::GalleyPtr overlay_text;           // simulated bold, painted 0.6 right of `text`
    text::GalleyPtr marker_text;            // a numbered or textual list marker
    gfx::Vec2 text_offset;                  // item position of `text` and everything in text coordinates
    gfx::Rect content_rect = gfx::Rect::nothing();
    std::shared_ptr<const LaidOutTable> table;  // a container's table, at text_offset
    gfx::Vec2 marker_text_offset;           // item position of `marker_text`
    float height = 0;                       // items are stacked by it
    bool framed = false;                    // a rounded frame around content_rect
};

struct StackedItem {
    float y = 0;  // top of the item in the stack
    LaidOutItem item;
};

struct StackedItems {
    std::vector<StackedItem> items;
    float height = 0;  // the sum of the items' heights
};

// A rule or frame side of a table; without a colour it takes the view's default text colour.
struct TableRect {
    gfx::Rect rect;
    bool has_colour = false;
    gfx::Color32 colour;  // opaque
    friend bool operator==(const TableRect&, const TableRect&) = default;
};

struct LaidOutCell {
    std::vector<StackedItem> items;               // placed from content_box's top-left corner
    std::optional<FilledRect> background;         // the cell format's, over its inner box
    std::optional<FilledRect> paragraph_background;  // its paragraphs' common one, over their content
    gfx::Rect cell_box;
    gfx::Rect content_box;  // min: where `items` are placed
};

// Table coordinates: (0, 0) is the item's text_offset.
struct LaidOutTable {
    std::vector<StackedItem> caption_items;  // already at their place
    std::vector<TableRect> rules;            // frame sides, rules between cells, cells' border sides
    std::vector<LaidOutCell> cells;
    std::optional<FilledRect> background;
    gfx::Vec2 offset;     // where the body begins: below a caption above it
    float width = 0;
    float body_bottom = 0;  // frame included
    float extent = 0;       // the right edge to scroll to when overflowing
    float height = 0;       // caption included
    bool overflows = false;  // wider than the room it was laid out in
};

}  // namespace layout
