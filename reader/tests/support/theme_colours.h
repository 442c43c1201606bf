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
    set(ImGuiCol_WindowBg, p[1]);
    set(ImGuiCol_PopupBg, p[1]);
    set(ImGuiCol_ChildBg, gfx::Color32::TRANSPARENT);
    set(ImGuiCol_Text, p[3]);
    set(ImGuiCol_TextDisabled, p[5]);
    set(ImGuiCol_Button, gfx::Color32::TRANSPARENT);
    set(ImGuiCol_ButtonHovered, p[8]);
    set(ImGuiCol_ButtonActive, p[8]);
    set(ImGuiCol_Header, p[8]);
    set(ImGuiCol_HeaderHovered, p[8]);
    set(ImGuiCol_HeaderActive, p[8]);
    set(ImGuiCol_FrameBg, p[2]);
    set(ImGuiCol_Separator, p[6]);
    set(ImGuiCol_Border, p[6]);
    set(ImGuiCol_TextSelectedBg, p[8]);
}

}  // namespace fixtures
