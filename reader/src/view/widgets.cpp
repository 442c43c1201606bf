#include "view/widgets.h"

#include "ui/painter.h"

#include <imgui.h>

#include <string>

namespace view {

ImFont* font(ui::Context& ctx, float size, std::string_view text) {
    ImFont* f = ctx.imfont({size, text::FontFamily::proportional()});
    ctx.ensure_glyphs(text, f);
    return f;
}

std::uint32_t im_colour(gfx::Color32 c) { return ui::to_imgui_color(c); }

text::GalleyPtr label_galley(ui::Context& ctx, std::string_view text, float size, gfx::Color32 colour, float wrap,
                             std::uint32_t max_rows) {
    text::TextJob job = text::TextJob::simple(text, {size, text::FontFamily::proportional()}, colour, wrap);
    job.wrap.max_rows = max_rows;
    return ctx.text().fonts->layout_cached(std::move(job));
}

bool menu_item(ui::Context& ctx, ui::Id id, std::string_view label, bool enabled) {
    const std::string text(label);
    ctx.ensure_glyphs(text);
    ImGui::PushID(static_cast<int>(id.imgui()));
    bool clicked = ImGui::MenuItem(text.c_str(), nullptr, false, enabled);
    ImGui::PopID();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (!clicked && enabled && ctx.input().access_click(id)) {
        clicked = true;
        ImGui::CloseCurrentPopup();
    }
    ctx.access().add({id, ui::AccessRole::MenuItem, text, {{a.x, a.y}, {b.x, b.y}}, enabled});
    return clicked;
}

float interaction_height() {
    // The default font with the default frame padding, whatever a caller pushed.
    const ImFont* f = ImGui::GetIO().FontDefault != nullptr ? ImGui::GetIO().FontDefault : ImGui::GetFont();
    return f->FontSize * f->Scale + 2 * ImGuiStyle().FramePadding.y;
}

}  // namespace view
