#include "app/assoc_prompt.h"

#include "app/app.h"
#include "app/assoc.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "sys/utf8.h"
#include "ui/dialog.h"
#include "ui/ui.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cstring>

namespace app {
namespace {

const ui::Id ASSOC_WINDOW = ui::Id::from("assoc-window");
constexpr float BODY_WIDTH = 400;
constexpr float ITEM_SPACING = 6;

struct Note {
    std::string_view text;
    view::Tone tone;
};
constexpr std::array<Note, 3> NOTES = {{
    {"Quorvin Reader peut ouvrir les fichiers .pdb d'un double-clic.", view::Tone::Text},
    {"Windows vous demandera de confirmer ce choix ; il reste modifiable dans les paramètres Windows.",
     view::Tone::SecondaryText},
    {"L'extension .pdb est aussi celle des symboles de débogage de Visual Studio.", view::Tone::FaintText},
}};

}  // namespace

AssocChoice assoc_prompt(ui::Context& ctx, const view::UiPalette& palette) {
    AssocChoice choice = AssocChoice::Nothing;
    ui::dialog_window(ctx, ASSOC_WINDOW, {"Associer les fichiers .pdb", {0, 0}}, [&](ui::Ui& ui) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ITEM_SPACING));
        const float size = ImGui::GetFontSize();
        for (std::size_t i = 0; i < NOTES.size(); ++i) {
            const gfx::Color32 colour = palette[NOTES[i].tone];
            const text::GalleyPtr galley = view::label_galley(ctx, NOTES[i].text, size, colour, BODY_WIDTH);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ui::Rect r = ui::Rect::from_min_size({at.x, at.y}, galley->size());
            ui.painter().galley(r.min, galley, colour);
            ctx.access().add({ASSOC_WINDOW.with(static_cast<std::uint64_t>(i)), ui::AccessRole::Label,
                              std::string(NOTES[i].text), r, false});
            ImGui::Dummy(ImVec2(galley->size().x, galley->size().y));
        }
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8 - ITEM_SPACING);
        assoc_prompt_buttons(ctx, choice);
        ImGui::PopStyleVar();
    });
    return choice;
}

void App::assoc_step(ui::Context& ctx, const view::UiPalette& palette) {
    if (!propose_association) return;
    AssocChoice choice = assoc_prompt(ctx, palette);
    // A click in the same frame as Escape is the answer.
    if (choice == AssocChoice::Nothing && escape_closes_dialogs()) choice = AssocChoice::Later;
    if (choice == AssocChoice::Nothing) return;
    propose_association = false;
    switch (choice) {
        case AssocChoice::Associate: set_file_association(true); break;
        case AssocChoice::Never:
            settings.settings.assoc = config::AssocPolicy::Never;
            schedule_settings_save();
            break;
        case AssocChoice::Later:
        case AssocChoice::Nothing: break;
    }
    ctx.request_repaint();
}

void App::set_file_association(bool on) {
    vazir::Result<void, std::string> done;
    if (on) {
        const sys::PathResult program = sys::executable_path();
        if (!program.ok()) {
            done = fmt::format("chemin du programme introuvable : {}", std::strerror(program.error_number));
        } else {
            done = assoc::apply(assoc::associate_ops(sys::utf8::sanitize(program.path.native())));
        }
    } else {
        done = assoc::apply(assoc::remove_ops());
    }
    if (!done) {
        sys::log(fmt::format("association of .pdb files: {}", done.error()));
        notice = fmt::format("Association impossible : {}", done.error());
        return;
    }
    if (on) {
        notice = "Fichiers .pdb associés à Quorvin Reader";
        return;
    }
    settings.settings.assoc = config::AssocPolicy::Never;
    schedule_settings_save();
    notice = "Association des fichiers .pdb retirée";
}

}  // namespace app
