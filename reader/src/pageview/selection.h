// Selecting text with the pointer and finding text positions on the painted page: a drag selects
// from the press point to the pointer, a double click selects a word, a click clears; a drag held
// above or below the view scrolls it. The frame's pointer interaction comes in as a plain record,
// so the rules run without a window. Hit tests look only at the items painted in the frame.
#pragma once

#include "layout/items.h"
#include "layout/page_style.h"
#include "pageview/page_view.h"
#include "read/page.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pageview {

// A drag held beyond the view scrolls at most this many pixels a frame.
inline constexpr float DRAG_SCROLL_STEP = 40;

// What the page's "select" interaction saw in this frame. Points are screen coordinates.
struct SelectInput {
    bool clicked = false;         // primary click on the page, or activation from the keyboard
    bool double_clicked = false;  // the frame holds a primary double click
    bool drag_started = false;
    bool dragged = false;         // being dragged (also in the frame the drag starts)
    std::optional<gfx::Pos2> press_origin;  // where the button went down
    std::optional<gfx::Pos2> pointer;
    float visible_top = 0, visible_bottom = 0;  // screen y of the visible area
};

struct SelectOutcome {
    bool changed = false;  // active flag, anchor or focus differ: ask for a repaint
    float scroll_by = 0;   // scroll the page area by this much now, no animation (positive: towards the top)
};

// The frame's selection updates, after the items are painted.
SelectOutcome update_selection(Selection& selection, const SelectInput& input, std::span<const PaintedItem> painted);

// The text position at a screen point: in the item under it, else the nearest item below or above
// that holds text.
std::optional<std::uint32_t> position_at_point(std::span<const PaintedItem> painted, float x, float y);

// The text position at a screen point in painted item `index`.
std::optional<std::uint32_t> hit_test_item(std::span<const PaintedItem> painted, std::size_t index, float x, float y);

// The word under a screen point, as document positions [start, end); none off words.
std::optional<TextRange> word_at_point(std::span<const PaintedItem> painted, float x, float y);

// The text position at depth `depth` of a painted view item (the reading position when the item is
// at the top of the view): the row reaching below that depth, else where the item's text starts.
std::optional<std::uint32_t> top_position(const layout::LaidOutItem& laid,
                                          const std::vector<qr::read::page::Element>& elements,
                                          const layout::ViewItem& item, float depth, layout::EncodingClass encoding);

}  // namespace pageview
