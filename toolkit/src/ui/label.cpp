/*
 * Lays out the text through the cached text layout, reserves the galley's size in the layout and
 * paints it at the cursor position read before reserving, sensing hover only.
 */
#include "ui/label.h"

#include <imgui.h>

namespace ui {

Response label(Ui& ui, std::string_view text, const text::FontId& font, Color32 colour, float wrap_width) {
    Context& ctx = ui.ctx();
    const text::GalleyPtr galley = ctx.text().fonts->layout_cached(text::TextJob::simple(text, font, colour, wrap_width));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect rect = ui.allocate_space(galley->size());
    ui.painter().galley({at.x, at.y}, galley, colour);
    // The id mixes a fixed "label" seed with ImGui's hash of the text under the current ID stack,
    // so two labels with the same text in the same ID scope share an id.
    return ui.interact(rect, Id::from("label").with(std::uint64_t(ImGui::GetID(text.data(), text.data() + text.size()))),
                       Sense::hover());
}

}  // namespace ui
