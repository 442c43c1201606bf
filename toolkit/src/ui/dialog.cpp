/*
 * Shows a dialog window through ImGui, centred on the screen and sized to its content, and draws a
 * progress bar widget. dialog_window pushes padding, border and minimum-size style values only
 * around Begin, so they shape this window alone. It then paints the shadow, fill and border into
 * the window's draw list before the title and body add content on top. While ImGui is still sizing
 * the window, it asks for a repaint and returns an empty rectangle. progress_bar takes space from
 * the Ui, paints the track, fill, border and centred text, and records a label in the access tree.
 */
#include "ui/dialog.h"

#include "ui/context.h"
#include "ui/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ui {

namespace {

constexpr float PADDING = 14;       // points between the border and the content
constexpr float TITLE_GAP = 8;      // points between the title row's rule and the body

ImVec2 im(Pos2 p) { return ImVec2(p.x, p.y); }

}  // namespace

Rect dialog_window(Context& ctx, Id id, const DialogFrame& frame, const std::function<void(Ui&)>& body) {
    ctx.ensure_imgui_frame();
    const Visuals& v = ctx.style().visuals;
    const Rect screen = ctx.input().screen_rect;
    // The "##" prefix hides the name in ImGui, and the numeric id gives each dialog its own
    // window.
    const std::string name = "##dialog-" + std::to_string(id.value());

    // The pivot (0.5, 0.5) places the window's centre at the screen centre plus the offset.
    // ImGuiCond_Always applies this again every frame.
    ImGui::SetNextWindowPos(im(center(screen) + frame.offset), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(PADDING, PADDING));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
    ImGui::Begin(name.c_str(), nullptr, flags);
    // Begin has already read these values, so popping now keeps them out of the body's widgets.
    ImGui::PopStyleVar(3);

    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const Rect rect = Rect::from_min_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
    // Either flag means ImGui is laying out an auto-resized window without showing it, so its size
    // is not final yet.
    const bool measuring = w->HiddenFramesCannotSkipItems > 0 || w->SkipItems;
    if (measuring) ctx.request_repaint();

    // The chrome lies under the content; the shadow reaches past the window's own clip.
    const Painter chrome(w->DrawList, screen, ctx.pixels_per_point());
    chrome.shadow(rect, v.window_rounding, v.window_shadow);
    chrome.rect_filled(rect, v.window_rounding, v.window_fill);
    chrome.rect_stroke(rect, v.window_rounding, v.window_stroke);

    if (!frame.title.empty()) {
        const std::string title(frame.title);
        ctx.ensure_glyphs(title);
        ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
        // The rule sits halfway into the gap below the title and spans the full window width,
        // padding included.
        const float y = ImGui::GetCursorScreenPos().y + TITLE_GAP / 2;
        chrome.line_segment({rect.min.x, y}, {rect.max.x, y}, v.window_stroke);
        ImGui::Dummy(ImVec2(0, TITLE_GAP));
        // Only dialogs with a title get an access entry.
        ctx.access().add({id, AccessRole::Window, title, rect, false});
    }
    {
        // The Ui lives only while the body runs, and it ends before ImGui::End closes the window.
        Ui ui(ctx);
        body(ui);
    }
    ImGui::End();
    return measuring ? Rect::nothing() : rect;
}

Rect progress_bar(Ui& ui, float width, float fraction, std::string_view text) {
    Context& ctx = ui.ctx();
    const Visuals& v = ctx.style().visuals;
    // NaN is mapped to 0 before clamping. For example, 1.7 becomes 1 and -0.2 becomes 0.
    const float filled = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const std::string shown(text);
    ctx.ensure_glyphs(shown);
    const float height = ImGui::GetFrameHeight();
    const Rect rect = ui.allocate_space({width, height});
    const Painter p = ui.painter();
    const CornerRadius radius = v.widgets.noninteractive.rounding;
    p.rect_filled(rect, radius, v.extreme_bg_color);
    if (filled > 0) {
        Rect bar = rect;
        // For example, a width of 200 and a fraction of 0.25 fill the left 50 points.
        bar.max.x = rect.min.x + rect.width() * filled;
        p.rect_filled(bar, radius, v.selection.bg_fill);
    }
    p.rect_stroke(rect, radius, v.widgets.noninteractive.bg_stroke);
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size());
    // The text is centred in both axes and rounded to whole units. Text wider than the bar starts
    // left of it.
    ImGui::GetWindowDrawList()->AddText(ImVec2(std::round(rect.min.x + (rect.width() - size.x) / 2),
                                               std::round(rect.min.y + (height - size.y) / 2)),
                                        ImGui::GetColorU32(ImGuiCol_Text), shown.c_str(), shown.c_str() + shown.size());
    ctx.access().add({Id(ImGui::GetID(shown.c_str())), AccessRole::Label, shown, rect, false});
    return rect;
}

}  // namespace ui
