/*
 * Wraps ImGui's item machinery so widgets can sense arbitrary rectangles and get one Response per
 * frame. interact registers the rectangle as an ImGui item and reads hover, press and hold from
 * ButtonBehavior. On top of that it adds a drag state kept per id in the context, credits each
 * click to a mouse button, and keeps a per-window record of the last item clicked so its hover
 * text is held back. Tooltips, popups and clip scopes are thin calls into ImGui, and tooltip text
 * also goes into the context's access tree.
 */
#include "ui/ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace ui {

namespace {
ImRect im(Rect r) { return ImRect(r.min.x, r.min.y, r.max.x, r.max.y); }
Rect from(ImRect r) { return {{r.Min.x, r.Min.y}, {r.Max.x, r.Max.y}}; }
}  // namespace

void show_tooltip(Context& ctx, std::string_view text) {
    std::string s(text);
    // The text's glyphs are ensured before ImGui draws it.
    ctx.ensure_glyphs(s);
    ImGui::SetTooltip("%s", s.c_str());
    // Every tooltip is recorded under the same id, with a default rect and no action.
    ctx.access().add({Id::from("tooltip"), AccessRole::Tooltip, std::move(s), {}, false});
}

void show_hover_text(Context& ctx, const Response& response, std::string_view text) {
    if (response.hovered && !response.hover_text_held && !text.empty()) show_tooltip(ctx, text);
}

void open_popup(Id id) { ImGui::OpenPopup(id.imgui()); }

bool is_popup_open(Id id) { return ImGui::IsPopupOpen(id.imgui(), ImGuiPopupFlags_None); }

bool show_popup(Id id, const std::function<void()>& contents) {
    if (!ImGui::BeginPopupEx(id.imgui(), ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                             ImGuiWindowFlags_NoSavedSettings))
        return false;
    contents();
    ImGui::EndPopup();
    return true;
}

ClipScope::ClipScope(Rect clip) { ImGui::PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true); }

ClipScope::~ClipScope() { ImGui::PopClipRect(); }

// Constructing a Ui makes sure an ImGui frame has begun, so the ImGui calls in its methods have a
// frame to work in.
Ui::Ui(Context& ctx) : ctx_(&ctx) { ctx.ensure_imgui_frame(); }

bool Ui::is_active(Id id) const { return ImGui::GetActiveID() == id.imgui(); }

Rect Ui::max_rect() const {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    return from(w->WorkRect);
}

Rect Ui::clip_rect() const { return from(ImGui::GetCurrentWindow()->ClipRect); }

Vec2 Ui::available_size() const {
    ImVec2 a = ImGui::GetContentRegionAvail();
    return {a.x, a.y};
}

Painter Ui::painter() const {
    return Painter(ImGui::GetWindowDrawList(), clip_rect(), ctx_->pixels_per_point(), ctx_->text().fonts.get());
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    Response r;
    r.id = id;
    r.rect = rect;
    const ImGuiID iid = id.imgui();
    const ImRect bb = im(rect);
    // Access activation is read before ItemAdd, so it is still reported when ItemAdd fails and
    // returns a response with nothing hovered, clicked or dragged.
    r.access_activated = ctx_->input().access_click(id);
    if (!ImGui::ItemAdd(bb, iid)) return r;
    // A held interaction stays active across frames only when told it is still there.
    if (g.ActiveId == iid) ImGui::KeepAliveID(iid);

    bool hovered = false, held = false, pressed = false;
    if (sense.click || sense.drag) {
        // The left button always drives press and hold, and sensing clicks also accepts the right
        // and middle buttons. Allowing overlap lets a later item on top take the hover.
        ImGuiButtonFlags flags = int(ImGuiButtonFlags_AllowItemOverlap) | int(ImGuiButtonFlags_MouseButtonLeft);
        if (sense.click) flags |= ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle;
        pressed = ImGui::ButtonBehavior(bb, iid, &hovered, &held, flags);
        ImGui::SetItemAllowOverlap();
    } else {
        // A hover-only sense never makes the item active.
        hovered = ImGui::ItemHoverable(bb, iid);
    }
    r.hovered = hovered;
    if (sense.drag) {
        // Drag state is kept in the context per ImGui id, to know whether this item was dragging
        // last frame; the entry is erased once the item is neither dragging nor held.
        bool& dragging = ctx_->dragging_[iid];
        // ImGui keeps the last primary drag's distance until the next primary press, so a
        // secondary press after a drag would otherwise start one.
        bool now = held && io.MouseDown[0] && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
        // Started is set on the first frame past the threshold, stopped on the first frame after
        // dragging that is no longer held; a press, a move past the threshold and a release give
        // started, then dragged frames, then stopped.
        r.drag_started = now && !dragging;
        r.dragged = held && (dragging || now);
        r.drag_stopped = dragging && !held;
        dragging = held && (dragging || now);
        if (!dragging && !held) ctx_->dragging_.erase(iid);
    }
    // The release that ends a drag is not a click as well.
    if (pressed && sense.click && !r.drag_stopped) {
        // The button that was released over the item made the click; none released
        // means keyboard activation, which counts as a primary click.
        int released = -1;
        // The lowest-numbered released button wins if several are released in the same frame.
        for (int b = 0; b < 3 && released < 0; ++b)
            if (io.MouseReleased[b]) released = b;
        r.clicked[released < 0 ? 0 : released] = true;
        // A double click is reported only for the primary button, from ImGui's click count.
        r.double_clicked = released == 0 && io.MouseClickedLastCount[0] == 2;
    }
    if (held || hovered) {
        // ImGui marks an unknown pointer with -FLT_MAX, so no position is given then.
        if (io.MousePos.x > -FLT_MAX) r.interact_pointer_pos = Pos2{io.MousePos.x, io.MousePos.y};
    }
    // One item per window holds its hover text back: the last one clicked, until the pointer
    // is off it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The storage belongs to the current window, so each window has its own held item; the key is
    // hashed once.
    static const ImGuiID held_key = ImHashStr("hover-text-held");
    const bool any_click = r.clicked[0] || r.clicked[1] || r.clicked[2] || r.access_activated;
    if (any_click) {
        // The ImGui id is stored as an int, and 0 means no item is held.
        storage->SetInt(held_key, static_cast<int>(iid));
    } else if (!hovered && storage->GetInt(held_key) == static_cast<int>(iid)) {
        storage->SetInt(held_key, 0);
    }
    r.hover_text_held = hovered && storage->GetInt(held_key) == static_cast<int>(iid);
    // Focus is reported only when keyboard navigation sits on this id in the window now being
    // built.
    r.has_focus = g.NavId == iid && g.NavWindow == g.CurrentWindow;
    return r;
}

Response Ui::interact_labelled(Rect rect, Id id, Sense sense, AccessRole role, std::string_view label) {
    // The widget is recorded in the access tree even when interact below returns early at ItemAdd.
    ctx_->access().add({id, role, std::string(label), rect, sense.click});
    return interact(rect, id, sense);
}

Rect Ui::allocate_space(Vec2 size) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    Rect rect = Rect::from_min_size({p.x, p.y}, size);
    // ItemSize advances the layout cursor but adds no item, so nothing is hoverable until interact
    // is called.
    ImGui::ItemSize(ImVec2(size.x, size.y));
    return rect;
}

std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Id id, Sense sense) {
    Rect rect = allocate_space(size);
    return {rect, interact(rect, id, sense)};
}

}  // namespace ui
