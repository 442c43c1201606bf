// A layout region inside the current ImGui window, and interactions on arbitrary
// rectangles. Later interactions on top of earlier ones win the hover.
#pragma once

#include "ui/context.h"
#include "ui/painter.h"

#include <functional>
#include <optional>
#include <string_view>

namespace ui {

struct Sense {
    bool click = false, drag = false, focusable = false;
    static constexpr Sense hover() { return {}; }
    static constexpr Sense clicks() { return {true, false, true}; }
    static constexpr Sense drags() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
};

struct Response {
    Id id;
    Rect rect;
    bool hovered = false;
    bool clicked[3] = {false, false, false};  // primary, secondary, middle
    bool double_clicked = false;
    bool drag_started = false, dragged = false, drag_stopped = false;
    bool has_focus = false;
    bool enabled = true;
    bool access_activated = false;
    // Hovered, but clicked since the pointer came onto it: its hover text waits until the
    // pointer has left, so it does not cover what the click opened.
    bool hover_text_held = false;
    std::optional<Pos2> interact_pointer_pos;
    // Click, keyboard activation or an access action.
    bool primary_clicked() const { return clicked[0] || access_activated; }
    bool secondary_clicked() const { return clicked[1]; }
};

// Shows `text` beside the pointer this frame (the caller decides when: an item hovered,
// also a disabled one) and records it in the access tree as a tooltip.
void show_tooltip(Context& ctx, std::string_view text);
// The hover text of an item: shown while it is hovered and not held back by a click.
void show_hover_text(Context& ctx, const Response& response, std::string_view text);

// Popups: a small window over everything else, opened by id, that closes on a click outside
// it or Escape. open_popup opens it from the next show_popup on; show_popup draws `contents`
// in it while it is open and says whether it was.
void open_popup(Id id);
bool show_popup(Id id, const std::function<void()>& contents);
bool is_popup_open(Id id);

// Narrows the current window's clip, for painting and hovering, while it lives.
class ClipScope {
  public:
    explicit ClipScope(Rect clip);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
};

class Ui {
  public:
    // The region of the current ImGui window (call inside Begin/End).
    explicit Ui(Context& ctx);
    Context& ctx() const { return *ctx_; }
    Rect max_rect() const;
    Rect clip_rect() const;
    Vec2 available_size() const;
    Painter painter() const;
    Response interact(Rect rect, Id id, Sense sense);
    // The interaction `id` holds the pointer's press.
    bool is_active(Id id) const;
    // interact, and the widget recorded in the access tree under its role and label.
    Response interact_labelled(Rect rect, Id id, Sense sense, AccessRole role, std::string_view label);
    // Reserves space at the cursor without sensing.
    Rect allocate_space(Vec2 size);
    std::pair<Rect, Response> allocate_exact_size(Vec2 size, Id id, Sense sense);
    // For a scroll area's content: at least this tall, whatever was allocated.
    void set_min_content_height(float h) { min_content_height_ = std::max(min_content_height_, h); }
    float min_content_height() const { return min_content_height_; }

  private:
    Context* ctx_;
    float min_content_height_ = 0;
};

}  // namespace ui
