// Pictures of window pieces drawn before the themes exist: the toolkit's standard widgets
// take the palette's colours the way the installed theme gives them.
#pragma once

#include "view/palette.h"
#include "view/widgets.h"

#include <imgui.h>

namespace fixtures {

inline void use_palette_colours(const view::UiPalette& p) {
    ImGuiStyle& st = ImGui::GetStyle();
    const auto set = [&](ImGuiCol col, gfx::Color32 c) {
        st.Colors[col] = ImGui::ColorConvertU32ToFloat4(view::im_colour(c));
    };
    set(ImGuiCol_WindowBg, p[view::Tone::Surface]);
    set(ImGuiCol_PopupBg, p[view::Tone::Surface]);
    set(ImGuiCol_ChildBg, gfx::Color32::TRANSPARENT);
    set(ImGuiCol_Text, p[view::Tone::Text]);
    set(ImGuiCol_TextDisabled, p[view::Tone::FaintText]);
    set(ImGuiCol_Button, gfx::Color32::TRANSPARENT);
    set(ImGuiCol_ButtonHovered, p[view::Tone::AccentSoft]);
    set(ImGuiCol_ButtonActive, p[view::Tone::AccentSoft]);
    set(ImGuiCol_Header, p[view::Tone::AccentSoft]);
    set(ImGuiCol_HeaderHovered, p[view::Tone::AccentSoft]);
    set(ImGuiCol_HeaderActive, p[view::Tone::AccentSoft]);
    set(ImGuiCol_FrameBg, p[view::Tone::Inset]);
    set(ImGuiCol_Separator, p[view::Tone::Border]);
    set(ImGuiCol_Border, p[view::Tone::Border]);
    set(ImGuiCol_TextSelectedBg, p[view::Tone::AccentSoft]);
}

}  // namespace fixtures
