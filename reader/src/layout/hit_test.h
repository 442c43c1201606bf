// Queries over a laid-out item's node tree for the page view: the character under a point, the
// rows of a leaf with the text position each starts at, the position of the first row reaching
// below a depth, and whether an item holds a position with the top of its row.
//
// A node is a LaidOutItem; its text and table sit at its text_offset. A table's caption items are
// its rows, each at its y in the table; a cell's items stack from its content box's corner. Points
// and depths are relative to the node's top-left corner.
#pragma once

#include "gfx/gfx.h"
#include "layout/laid_out.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace layout {

// A character of a leaf's laid-out text.
struct LeafHit {
    const LaidOutItem* leaf = nullptr;  // the node holding the text, inside the node asked
    std::size_t index = 0;              // character index in the leaf's text (newlines counted)
};

// The leaf and character nearest to `point`; nothing where no text is near (a table without
// cells holding items, a leaf without text).
std::optional<LeafHit> hit_test_point(const LaidOutItem& node, gfx::Vec2 point);

// One row of a leaf's laid-out text: its vertical span in the node's coordinates and the text
// position its first mapped glyph stands for.
struct RowStart {
    float top = 0, bottom = 0;
    std::uint32_t has_position = 0;
    std::uint32_t position = 0;
    friend bool operator==(const RowStart&, const RowStart&) = default;
};

// The rows of a leaf; none without laid-out text.
std::vector<RowStart> char_stops(const LaidOutItem& leaf);

// The position of the first row reaching more than half a pixel below depth y.
std::optional<std::uint32_t> position_at_y(const LaidOutItem& node, float y);

struct HeldPosition {
    bool holds = false;
    float y = 0;  // top of the last row starting at or before the position
};

// Whether the node holds text position p, and the top of its row.
HeldPosition leaf_has_position(const LaidOutItem& node, std::uint32_t p);

}  // namespace layout
