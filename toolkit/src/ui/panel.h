// Panels that carve the window: top and bottom bars as tall as their content, a left
// panel of a given width, and a central panel that takes what is left. Each is a fixed
// ImGui window under the panel's id, painted with its own fill and a one-pixel border
// on its inner edge, behind every floating window and dialog.
#pragma once

#include "ui/ui.h"

#include <functional>

struct ImGuiWindow;

namespace ui {

// How wide the drag handle on a resizable panel's edge is, in points; it straddles the edge.
inline constexpr float PANEL_HANDLE_WIDTH = 6;

struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;  // points
    friend bool operator==(const Margin&, const Margin&) = default;
};

// The widths a resizable panel may take, in points.
struct WidthRange {
    float min = 0, max = 0;
};

struct PanelFrame {
    Margin inner_margin;
    Color32 fill;
    Color32 border;  // one device pixel on the edge that faces the rest; transparent: none
};

// One frame's panels, laid out from the screen's edges inwards in the order they are shown.
class PanelLayout {
  public:
    explicit PanelLayout(Context& ctx);

    // A bar across the remaining area's top (bottom), as tall as its content measured
    // on the previous frame plus the margins. Returns the panel's rectangle.
    Rect top(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body);
    Rect bottom(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body);
    // A panel along the remaining area's left side. It is `width` points wide until the
    // person drags the handle on its right edge; the toolkit then keeps the width they left
    // (Context::panel_width). Both stay within `range`.
    Rect left(Id id, float width, WidthRange range, const PanelFrame& frame, const std::function<void(Ui&)>& body);
    // The rest of the screen.
    Rect central(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body);

    // What the panels shown so far leave.
    Rect remaining() const { return remaining_; }

  private:
    enum class Side : std::uint8_t { Top, Bottom, Left, Central };
    Rect show(Id id, Side side, float extent, const PanelFrame& frame, const std::function<void(Ui&)>& body);

    void resize_handle(Id id, const Rect& panel, WidthRange range);

    Context* ctx_;
    Rect remaining_;
    ImGuiWindow* handle_ = nullptr;  // the left panel's handle, kept above the central panel
};

}  // namespace ui
