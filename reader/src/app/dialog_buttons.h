// The button rows that end the small windows: Go-to, link, association proposal and
// opening progress. A button only records its request in a slot the window owns for the
// frame; the frame acts on it once the window is drawn. A button is pressed by a click,
// by the keyboard while it has the focus, or by an access action.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {
class Context;
}

namespace app {

// "Aller" sets `go`, "Annuler" sets `cancel`; neither is ever cleared here.
void goto_buttons(ui::Context& ctx, bool& go, bool& cancel);

enum class LinkChoice : std::uint8_t { Address = 0, Done = 1, Nothing = 2 };

// "Terminé" chooses Done (the window's address link chooses Address).
void link_dialog_button(ui::Context& ctx, LinkChoice& choice);

enum class AssocChoice : std::uint8_t { Associate = 0, Later = 1, Never = 2, Nothing = 255 };

// "Associer", "Plus tard", "Ne plus demander", 8 points apart.
void assoc_prompt_buttons(ui::Context& ctx, AssocChoice& choice);

// "Annuler" of the opening-progress window sets `cancel`.
void cancel_opening_button(ui::Context& ctx, bool& cancel);

// "Fermer" of the information window clears `open`.
void info_close_button(ui::Context& ctx, bool& open);

// One standard button of such a row, recorded in the access tree; true when pressed.
bool dialog_button(ui::Context& ctx, std::string_view label);

}  // namespace app
