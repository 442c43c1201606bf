/*
 * Scrolls a vertical content region by working out its offset before the body draws, so a set or
 * requested offset shows in the same frame. scroll_by records a request in the area's ScrollState,
 * which the context holds. The request is either a pending delta or an eased animation target.
 * show combines the set offset, the pending delta, the animation's progress and the wheel while
 * hovered, and clamps the result against last frame's content height. It then draws the body
 * shifted inside a clipped ImGui child, measures the drawn height, and paints and handles its own
 * bar. The clamped offset and the measured size are stored back for the next frame.
 */
#include "ui/scroll_area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace ui {

// The request only takes effect at the area's next show(), so a repaint is always asked for. When
// animated, the target is the running target plus delta, or the stored offset plus delta; e.g.
// offset 100 and two calls of +50 give a target of 200. With no animation time, deltas add up in
// pending instead.
void scroll_by(Context& ctx, Id area, Vec2 delta, bool animate) {
    Context::ScrollState& s = ctx.scroll_state(area);
    if (animate && ctx.scroll_animation_time() > 0) {
        Vec2 from = s.anim_to ? *s.anim_to : s.offset;  // a second request extends the first
        s.anim_from = s.offset;
        s.anim_to = from + delta;
        s.anim_start = ctx.time();
    } else {
        s.pending = s.pending + delta;
    }
    ctx.request_repaint();
}

ScrollAreaOutput ScrollArea::show(Ui& ui, const std::function<void(Ui&, Rect viewport)>& body) {
    Context& ctx = ui.ctx();
    // Comes before scroll_state below, whose reference is used for the rest of the frame.
    if (reset_) ctx.forget_scroll_state(id_);
    Context::ScrollState& s = ctx.scroll_state(id_);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Each side is at least 1 point, so the area keeps a size even when no room is left.
    const Rect outer = Rect::from_min_size({pos.x, pos.y}, {std::max(1.0f, avail.x), std::max(1.0f, avail.y)});
    // The bar's room is settled before the body runs, from the caller or from last frame's content
    // height, because this frame's content is measured only after drawing. E.g. last content 900
    // in an outer height of 600 takes a bar and a viewport BAR_WIDTH narrower.
    const bool had_bar = bar_ ? *bar_ : s.content_size.y > outer.height();
    Rect inner = outer;
    if (had_bar) inner.max.x -= BAR_WIDTH;
    const float viewport_h = inner.height();
    // The largest offset that still fills the viewport; e.g. content 900 in a viewport of 600
    // gives 300, and content shorter than the viewport gives 0.
    auto max_for = [&](float content_h) { return std::max(0.0f, content_h - viewport_h); };

    // Offset for this frame: set, or remembered plus what was asked since.
    float offset = s.offset.y;
    // A set offset overrides pending deltas and cancels any running animation.
    if (set_offset_) {
        offset = *set_offset_;
        s.anim_from.reset();
        s.anim_to.reset();
    } else {
        offset += s.pending.y;
        if (s.anim_to) {
            // t is the fraction of the animation time elapsed; with no animation time the
            // animation counts as finished at once.
            float t = ctx.scroll_animation_time() > 0 ? float(ctx.time() - s.anim_start) / ctx.scroll_animation_time() : 1.0f;
            if (t >= 1) {
                offset = s.anim_to->y;
                s.anim_from.reset();
                s.anim_to.reset();
                s.velocity = {};
            } else {
                // Ease out: fast first, settling on the target.
                float e = 1 - (1 - t) * (1 - t);
                float from = s.anim_from->y, to = s.anim_to->y;
                offset = from + (to - from) * e;
                // This is the time derivative of the eased offset, (to-from)*2(1-t)/T; e.g. 0 to
                // 300 over 0.2 s at t=0.5 gives 1500 points per second.
                s.velocity = {0, (to - from) * 2 * (1 - t) / ctx.scroll_animation_time()};
                // Each eased frame asks for the next one until t reaches 1.
                ctx.request_repaint();
            }
        } else {
            s.velocity = {};
        }
    }
    // Pending deltas are consumed exactly once, whether or not an animation replaced them.
    s.pending = {};

    // The wheel belongs to the hovered area alone; it is taken out of the frame's input.
    const InputState& in = ctx.input();
    const bool pointer_inside = in.pointer.pos && outer.contains(*in.pointer.pos);
    if (pointer_inside) {
        float wheel = ctx.input().raw_scroll_delta().y;
        if (wheel != 0) {
            // A positive wheel delta lowers the offset, towards the top; it also stops any
            // animation so the two do not fight.
            offset -= wheel;
            s.anim_from.reset();
            s.anim_to.reset();
            // Every wheel event is dropped from the frame's input, so an area shown after this one
            // in the frame cannot take the same wheel.
            ctx.input_mut().retain_events([](const Event& e) { return !std::holds_alternative<ev::MouseWheel>(e); });
        }
    }
    // The upper clamp applies only once a content height is known; before that, only negatives are
    // cut, so an early set offset survives until the content is measured.
    if (s.content_size.y > 0) offset = std::clamp(offset, 0.0f, max_for(s.content_size.y));
    offset = std::max(0.0f, offset);

    ImGui::PushID(int(id_.imgui()));
    ImGui::BeginChild(ImGuiID(id_.imgui()), ImVec2(outer.width(), outer.height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // The content starts offset points above the inner top, so drawing at the cursor scrolls it
    // without ImGui's own scrolling.
    const Pos2 origin{inner.min.x, inner.min.y - offset};
    ImGui::PushClipRect(ImVec2(inner.min.x, inner.min.y), ImVec2(inner.max.x, inner.max.y), true);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y));
    Ui content(ctx);
    // The viewport is given in content coordinates: its top is at the offset and its size is the
    // inner rect's.
    body(content, Rect::from_min_size({0, offset}, inner.size()));
    // The laid-out height is the child window's furthest cursor, measured from the content's top;
    // the body's stated minimum wins if it is larger.
    const float drawn_h = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - origin.y;
    const float content_h = std::max(content.min_content_height(), std::max(0.0f, drawn_h));
    ImGui::PopClipRect();

    // Our scroll bar: drag the thumb, or click the track to jump there.
    const float max_offset = max_for(content_h);
    if (content_h > viewport_h && had_bar) {
        Rect track{{inner.max.x, outer.min.y}, {outer.max.x, outer.max.y}};
        // The thumb is proportional to the visible fraction and at least 24 points tall; e.g.
        // track 600, viewport 600 and content 1200 give 300.
        float thumb_h = std::max(24.0f, track.height() * viewport_h / content_h);
        float span = track.height() - thumb_h;
        // The thumb's top maps offset/max_offset onto the free span; e.g. offset 150 of max 600
        // with span 300 puts it 75 below the track top.
        float thumb_y = track.min.y + (max_offset > 0 ? span * offset / max_offset : 0);
        Rect thumb{{track.min.x + 2, thumb_y}, {track.max.x - 2, thumb_y + thumb_h}};
        Ui bar(ctx);
        Response r = bar.interact(track, id_.with("bar"), Sense::click_and_drag());
        if (r.drag_started && r.interact_pointer_pos) {
            s.bar_dragging = true;
            // Grabbing the thumb keeps the pointer's distance from its top; pressing on the bare
            // track grabs the thumb's middle, so the thumb jumps centred under the pointer.
            s.bar_grab = thumb.contains(*r.interact_pointer_pos) ? r.interact_pointer_pos->y - thumb_y : thumb_h * 0.5f;
        }
        // Maps the pointer back through the inverse of the thumb placement; a span of 0 is skipped
        // to avoid dividing by it.
        if ((r.dragged || r.primary_clicked()) && r.interact_pointer_pos && span > 0) {
            float grab = s.bar_dragging ? s.bar_grab : thumb_h * 0.5f;
            float t = std::clamp((r.interact_pointer_pos->y - grab - track.min.y) / span, 0.0f, 1.0f);
            offset = t * max_offset;
            ctx.request_repaint();
        }
        if (r.drag_stopped) s.bar_dragging = false;
        Painter p(ImGui::GetWindowDrawList(), outer, ctx.pixels_per_point());
        p.rect_filled(track, {}, {0, 0, 0, 0});
        p.rect_filled(thumb, CornerRadius::same(3), scroll_thumb_colour(r.hovered || s.bar_dragging));
    }
    ImGui::EndChild();
    ImGui::PopID();

    // Stored clamped against this frame's measured content, while the returned offset stays the
    // one painted.
    s.offset = {0, std::clamp(offset, 0.0f, max_offset)};
    // Painted where it cannot stay (set before the content was measured, or the content
    // shrank): the frame that shows it where it stays follows at once, rather than at the next
    // input, which would find the last frame's items under the pointer.
    if (s.offset.y != offset) ctx.request_repaint();
    s.content_size = {inner.width(), content_h};
    if (!bar_ && content_h > viewport_h && !had_bar) ctx.request_repaint();  // make room for the bar next frame
    return {{0, offset}, s.content_size, inner, max_offset};
}

// Converts the style's straight-alpha colour to premultiplied bytes: each channel is multiplied by
// alpha and alpha is kept; e.g. (1, 0.5, 0, 0.5) gives (128, 64, 0, 128).
gfx::Color32 scroll_thumb_colour(bool hovered) {
    const ImVec4 c = ImGui::GetStyle().Colors[hovered ? ImGuiCol_ScrollbarGrabHovered : ImGuiCol_ScrollbarGrab];
    const auto channel = [a = c.w](float v) { return static_cast<std::uint8_t>(std::lround(v * a * 255)); };
    return {channel(c.x), channel(c.y), channel(c.z), static_cast<std::uint8_t>(std::lround(c.w * 255))};
}

}  // namespace ui
