/*
 * Implements the dialog button rows as ImGui buttons that are also recorded in the context's
 * access tree. Each row function sets the caller's slot when one of its buttons is pressed, and
 * leaves it alone otherwise.
 */
#include "app/dialog_buttons.h"

#include "ui/context.h"

#include <imgui.h>

#include <string>
#include <string_view>

namespace app {

bool dialog_button(ui::Context& ctx, std::string_view label) {
    const std::string text(label);
    // Glyphs for the label are made available before the button is drawn. The id is derived from
    // the label text in the current ImGui id scope.
    ctx.ensure_glyphs(text);
    const ui::Id id(ImGui::GetID(text.c_str()));
    const bool clicked = ImGui::Button(text.c_str());
    // The item rectangle is read right after the button is drawn, because ImGui reports it for the
    // last item only.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ctx.access().add({id, ui::AccessRole::Button, text, {{a.x, a.y}, {b.x, b.y}}, true});
    // An access-tree activation counts as a press, the same as a click.
    return clicked || ctx.input().access_click(id);
}

void goto_buttons(ui::Context& ctx, bool& go, bool& cancel) {
    if (dialog_button(ctx, "Aller")) go = true;
    ImGui::SameLine();
    if (dialog_button(ctx, "Annuler")) cancel = true;
}

void link_dialog_button(ui::Context& ctx, LinkChoice& choice) {
    if (dialog_button(ctx, "Terminé")) choice = LinkChoice::Done;
}

void assoc_prompt_buttons(ui::Context& ctx, AssocChoice& choice) {
    // The narrowed horizontal spacing applies only to these three buttons; the matching pop at the
    // end must stay paired with this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    if (dialog_button(ctx, "Associer")) choice = AssocChoice::Associate;
    ImGui::SameLine();
    if (dialog_button(ctx, "Plus tard")) choice = AssocChoice::Later;
    ImGui::SameLine();
    if (dialog_button(ctx, "Ne plus demander")) choice = AssocChoice::Never;
    ImGui::PopStyleVar();
}

void cancel_opening_button(ui::Context& ctx, bool& cancel) {
    if (dialog_button(ctx, "Annuler")) cancel = true;
}

void info_close_button(ui::Context& ctx, bool& open) {
    if (dialog_button(ctx, "Fermer")) open = false;
}

}  // namespace app
