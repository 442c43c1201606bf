/*
 * Shows the dialog that proposes the .pdb association and acts on its answer. assoc_prompt draws
 * three wrapped notes and the shared dialog buttons each frame, and returns the click, if any.
 * App::assoc_step calls it while propose_association is set, treats Escape as Later, and clears
 * the flag on any answer. set_file_association applies or removes the registry operations and
 * turns the outcome into notice text; after a successful removal it also sets the policy to Never.
 */
#include "app/assoc_prompt.h"

#include "app/app.h"
#include "app/assoc.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "sys/sys.h"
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
// Each note is painted in its own palette tone, from normal text down to faint text.
constexpr std::array<Note, 3> NOTES = {{
    {"Quorvin Reader peut ouvrir les fichiers .pdb d'un double-clic.", view::Tone::Text},
    {"Windows vous demandera de confirmer ce choix ; il reste modifiable dans les paramètres Windows.",
     view::Tone::SecondaryText},
    {"L'extension .pdb est aussi celle des symboles de débogage de Visual Studio.", view::Tone::FaintText},
}};

// The cause of a desktop entry that did not follow the registry, as the notice tells it.
std::string desktop_fault_cause(const shellapi::DesktopEntryFault& fault) {
    // Other steps always show the system's text for their error. For ProgramPath, error 0 means
    // the path was not UTF-8, and any other code means it could not be found.
    if (fault.step != shellapi::DesktopEntryFault::Step::ProgramPath) return sys::error_text(fault.error);
    if (fault.error == 0) return "le chemin du programme n’est pas en UTF-8";
    return fmt::format("chemin du programme introuvable : {}", sys::error_text(fault.error));
}

}  // namespace

AssocChoice assoc_prompt(ui::Context& ctx, const view::UiPalette& palette) {
    AssocChoice choice = AssocChoice::Nothing;
    ui::dialog_window(ctx, ASSOC_WINDOW, {"Associer les fichiers .pdb", {0, 0}}, [&](ui::Ui& ui) {
        // The vertical item spacing is narrowed to 6 for the notes and restored by the PopStyleVar
        // at the end of the closure; the horizontal spacing is kept.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ITEM_SPACING));
        const float size = ImGui::GetFontSize();
        for (std::size_t i = 0; i < NOTES.size(); ++i) {
            const gfx::Color32 colour = palette[NOTES[i].tone];
            // Each note is wrapped at 400 pixels in its tone's colour and painted at the cursor.
            // It is listed for accessibility under the window id salted with its index, then
            // reserved with a Dummy of the same size so the next item starts below it.
            const text::GalleyPtr galley = view::label_galley(ctx, NOTES[i].text, size, colour, BODY_WIDTH);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ui::Rect r = ui::Rect::from_min_size({at.x, at.y}, galley->size());
            ui.painter().galley(r.min, galley, colour);
            ctx.access().add({ASSOC_WINDOW.with(static_cast<std::uint64_t>(i)), ui::AccessRole::Label,
                              std::string(NOTES[i].text), r, false});
            ImGui::Dummy(ImVec2(galley->size().x, galley->size().y));
        }
        // Adding 8 − 6 = 2 makes the gap above the buttons 8 instead of the item spacing of 6.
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
    // Cleared on every answer, Later included, so the window stops showing; only Never also
    // changes the saved policy.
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
    // The lambda yields either failure text or the desktop outcome, so an executable-path error
    // and registry failures share one reporting path.
    const auto run = [on]() -> vazir::Result<assoc::DesktopFault, std::string> {
        if (!on) return assoc::apply(assoc::remove_ops());
        const sys::PathResult program = sys::executable_path();
        // executable_path reports an errno value, which is shown through strerror.
        if (!program.ok())
            return fmt::format("chemin du programme introuvable : {}", std::strerror(program.error_number));
        // The path goes through utf8::sanitize before it becomes part of the icon and command
        // values.
        return assoc::apply(assoc::associate_ops(sys::utf8::sanitize(program.path.native())));
    };
    const vazir::Result<assoc::DesktopFault, std::string> done = run();
    // Any failed registry operation ends here: the notice lists every failure and the policy is
    // left unchanged.
    if (!done) {
        sys::log(fmt::format("association of .pdb files: {}", done.error()));
        notice = fmt::format("Association impossible : {}", done.error());
        return;
    }
    // On this desktop the entry is what shows the association: the registry alone is no success.
    const assoc::DesktopFault& desktop = *done;
    if (on) {
        notice = desktop ? fmt::format("Fichiers .pdb associés dans le registre, mais l’entrée de bureau n’a pas pu "
                                       "être écrite : {}",
                                       desktop_fault_cause(*desktop))
                         : "Fichiers .pdb associés à Quorvin Reader";
        return;
    }
    // The registry took every removal, so the policy becomes Never and is saved even if the
    // desktop entry could not be removed.
    settings.settings.assoc = config::AssocPolicy::Never;
    schedule_settings_save();
    notice = desktop ? fmt::format("Association des fichiers .pdb retirée du registre, mais l’entrée de bureau n’a "
                                   "pas pu être supprimée : {}",
                                   desktop_fault_cause(*desktop))
                     : "Association des fichiers .pdb retirée";
}

}  // namespace app
