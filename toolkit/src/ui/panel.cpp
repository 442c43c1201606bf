/*
 * Lays out one frame's panels by cutting each one's rectangle off `remaining_`, so the calls'
 * order decides the carving and central takes whatever is left. Each panel is an undecorated fixed
 * ImGui window at its rectangle, whose body runs in a Ui confined to the inner margins. Top and
 * bottom heights come from the content that window measured on the previous frame. The left width
 * comes from the Context's stored width, which a separate handle window changes by dragging.
 * Display order is adjusted so the handle stays above the left and central panels.
 */
#include "ui/panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace ui {

namespace {

ImU32 straight(Color32 c) { return to_imgui_color(c); }

// The "##" prefix keeps ImGui from showing any label, so the name serves only as the window's id.
// The handle's window appends "-handle" to it.
std::string window_name(Id id) { return "##panel-" + std::to_string(id.value()); }

// The content height the window's body reached on the previous frame; none before it ran.
std::optional<float> measured_height(const std::string& name) {
    // There is no window before the panel's first frame.
    ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
    if (w == nullptr) return std::nullopt;
    // show() sets CursorStartPos to the inner top, so this is the body's height without margins.
    return std::max(0.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
}

}  // namespace

PanelLayout::PanelLayout(Context& ctx) : ctx_(&ctx) {
    // The ImGui frame must have begun before any panel calls ImGui.
    ctx.ensure_imgui_frame();
    // The screen is carved from its edges inwards.
    remaining_ = ctx.input().screen_rect;
}

Rect PanelLayout::top(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body) {
    return show(id, Side::Top, 0, frame, body);
}

Rect PanelLayout::bottom(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body) {
    return show(id, Side::Bottom, 0, frame, body);
}

Rect PanelLayout::left(Id id, float width, WidthRange range, const PanelFrame& frame,
                       const std::function<void(Ui&)>& body) {
    // A stored width wins over `width` and is clamped. With range 100..300, a stored 350 becomes
    // 300. If min exceeds max, min wins.
    const float w = std::max(range.min, std::min(ctx_->panel_width(id).value_or(width), range.max));
    const Rect r = show(id, Side::Left, w, frame, body);
    // The handle is its own window, begun after the panel's has ended.
    resize_handle(id, r, range);
    return r;
}

void PanelLayout::resize_handle(Id id, const Rect& panel, WidthRange range) {
    // Its own window, half over the panel and half over the rest, above both so that the
    // panel's scroll bar and the central panel leave it the pointer.
    const float half = PANEL_HANDLE_WIDTH / 2;
    // A 6-point handle reaches 3 points on each side of the panel's right edge.
    const Rect rect{{panel.max.x - half, panel.min.y}, {panel.max.x + half, panel.max.y}};
    ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width(), std::max(0.0f, rect.height())));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::Begin((window_name(id) + "-handle").c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    // The style vars are popped only after Begin has read them.
    ImGui::PopStyleVar(3);
    // Remembered so central() can keep its window behind the handle.
    handle_ = ImGui::GetCurrentWindow();
    // A higher display index is drawn later, on top. If the panel is above the handle, it is moved
    // behind it.
    if (ImGuiWindow* owner = ImGui::FindWindowByName(window_name(id).c_str());
        owner != nullptr && ImGui::FindWindowDisplayIndex(owner) > ImGui::FindWindowDisplayIndex(handle_))
        ImGui::BringWindowToDisplayBehind(owner, handle_);
    Ui ui(*ctx_);
    const Response r = ui.interact(rect, id.with("resize"), Sense::drags());
    if (r.hovered || r.dragged) ctx_->set_cursor_icon(CursorIcon::ResizeHorizontal);
    if (r.dragged && r.interact_pointer_pos) {
        // The new width is the pointer's x minus the panel's left edge, clamped: pointer at 250
        // with the panel at 0 gives 250.
        const float w = std::max(range.min, std::min(r.interact_pointer_pos->x - panel.min.x, range.max));
        // A width is stored and a frame requested only on change. The panel takes it on the next
        // frame through panel_width.
        if (w != panel.width()) {
            ctx_->set_panel_width(id, w);
            ctx_->request_repaint();
        }
    }
    ImGui::End();
}

Rect PanelLayout::central(Id id, const PanelFrame& frame, const std::function<void(Ui&)>& body) {
    return show(id, Side::Central, 0, frame, body);
}

Rect PanelLayout::show(Id id, Side side, float extent, const PanelFrame& frame, const std::function<void(Ui&)>& body) {
    const std::string name = window_name(id);
    const Margin& m = frame.inner_margin;
    Rect r = remaining_;
    switch (side) {
        case Side::Top:
        case Side::Bottom: {
            const std::optional<float> content = measured_height(name);
            // The first frame has nothing measured yet: it asks for one more.
            if (!content) ctx_->request_repaint();
            // Margins 4 and 4 with 20 points of content give 28, never more than the remaining
            // height.
            const float h = std::min(r.height(), m.top + content.value_or(0) + m.bottom);
            if (side == Side::Top) {
                r.max.y = r.min.y + h;
                remaining_.min.y = r.max.y;
            } else {
                r.min.y = r.max.y - h;
                remaining_.max.y = r.min.y;
            }
            break;
        }
        case Side::Left:
            // A negative extent counts as zero, and the width never exceeds what remains.
            r.max.x = std::min(r.max.x, r.min.x + std::max(0.0f, extent));
            remaining_.min.x = r.max.x;
            break;
        case Side::Central:
            // The central panel takes all of `r`, leaving nothing.
            remaining_.min = remaining_.max;
            break;
    }

    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.min.y));
    // Sizes are kept non-negative even when the carved rectangle is inverted.
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, r.width()), std::max(0.0f, r.height())));
    // With no padding, border or rounding, the window covers exactly `r`.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, straight(frame.fill));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleColor();
    // Popped after Begin has taken them.
    ImGui::PopStyleVar(4);
    if (side == Side::Central && handle_ != nullptr &&
        ImGui::FindWindowDisplayIndex(ImGui::GetCurrentWindow()) > ImGui::FindWindowDisplayIndex(handle_))
        ImGui::BringWindowToDisplayBehind(ImGui::GetCurrentWindow(), handle_);

    if (frame.border.a != 0) {
        // One device pixel inside the edge that faces the rest of the window.
        const float px = 1.0f / ctx_->pixels_per_point();
        Rect line = r;
        switch (side) {
            case Side::Top: line.min.y = r.max.y - px; break;
            case Side::Bottom: line.max.y = r.min.y + px; break;
            case Side::Left: line.min.x = r.max.x - px; break;
            case Side::Central: line = Rect::nothing(); break;
        }
        if (line.is_positive())
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(line.min.x, line.min.y), ImVec2(line.max.x, line.max.y),
                                                      straight(frame.border));
    }

    // Margins larger than the panel invert this rectangle, hence the std::max clamps below.
    const Rect inner{{r.min.x + m.left, r.min.y + m.top}, {r.max.x - m.right, r.max.y - m.bottom}};
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, inner.min.y));
    // The true argument intersects with the window's clip, so the body never paints outside the
    // panel.
    ImGui::PushClipRect(ImVec2(inner.min.x, inner.min.y), ImVec2(std::max(inner.min.x, inner.max.x),
                                                                 std::max(inner.min.y, inner.max.y)),
                        true);
    // The body's region ends at the inner rectangle.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The window's work rect is saved so it can be restored once the body has run.
    const ImRect work = w->WorkRect;
    w->WorkRect = ImRect(inner.min.x, inner.min.y, std::max(inner.min.x, inner.max.x), std::max(inner.min.y, inner.max.y));
    w->DC.CursorStartPos = ImVec2(inner.min.x, inner.min.y);
    // The body's extent is tracked from here, which measured_height reads on the next frame.
    w->DC.CursorMaxPos = w->DC.CursorStartPos;
    // Every new line starts at the left margin.
    w->DC.Indent.x = inner.min.x - w->Pos.x;
    {
        // The Ui is scoped so it ends before the window's state is restored and the window ends.
        Ui ui(*ctx_);
        body(ui);
    }
    w->WorkRect = work;
    ImGui::PopClipRect();
    ImGui::End();
    // The rectangle returned includes the margins.
    return r;
}

}  // namespace ui
