// The page's scroll area: an offset that takes effect in the frame that sets it (ImGui's
// own scrolling applies a frame late), wheel input taken only while the area is
// hovered, and an optional eased scroll. State lives in the context under the area's id.
#pragma once

#include "ui/ui.h"

#include <functional>
#include <optional>

namespace ui {

struct ScrollAreaOutput {
    Vec2 offset;        // points scrolled, as painted in this frame
    Vec2 content_size;  // points
    Rect inner_rect;    // the visible area on screen
    float max_offset = 0;
};

class ScrollArea {
  public:
    static ScrollArea vertical(Id salt) { return ScrollArea(salt); }
    // Shows the content at this offset in this very frame.
    ScrollArea& vertical_scroll_offset(float offset) {
        set_offset_ = offset;
        return *this;
    }
    // Forgets the remembered offset and content size first.
    ScrollArea& reset_state(bool reset) {
        reset_ = reset;
        return *this;
    }
    // Whether the bar takes its room this frame; by default, when the last frame's content was
    // taller than the area. A caller that lays out to the width left decides it beforehand.
    ScrollArea& bar_shown(bool shown) {
        bar_ = shown;
        return *this;
    }
    // Accepted for the callers' sake: this area never fades its edges.
    ScrollArea& fade_strength(float) { return *this; }

    // `body` gets a region whose cursor starts at the content's top and the visible
    // part in content coordinates; it may state a minimum content height.
    ScrollAreaOutput show(Ui& ui, const std::function<void(Ui&, Rect viewport)>& body);

    static constexpr float BAR_WIDTH = 10;  // points

  private:
    explicit ScrollArea(Id id) : id_(id) {}
    Id id_;
    std::optional<float> set_offset_;
    bool reset_ = false;
    std::optional<bool> bar_;
};

// Scrolls the area by `delta` points at its next show(); eased over the context's
// scroll animation time when `animate`.
void scroll_by(Context& ctx, Id area, Vec2 delta, bool animate);

// The thumb of a scroll bar in the current style, premultiplied.
gfx::Color32 scroll_thumb_colour(bool hovered);

}  // namespace ui
