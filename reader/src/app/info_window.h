// The information window: one at a time, the shown document's properties, the keyboard
// shortcuts or the about text. Its kind lives in App::info_request; the window only
// clears its open flag, and the frame closes it.
#pragma once

#include "config/start_options.h"
#include "view/palette.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loading {
struct OpenDocument;
}
namespace ui {
class Context;
class Ui;
}  // namespace ui

namespace app {

using config::InfoKind;

struct InfoRow {
    std::string label;
    std::string value;
};

struct ShortcutRow {
    std::string label;
    std::string keys;
    bool available = true;  // commands not built yet are listed as coming
};

// The window's title for a kind.
std::string_view info_title(InfoKind kind);

// How the document information names a text encoding: "windows-1252", "UTF-8",
// "ISO-8859-2", "MIBenum 1234" for a number the reader does not know.
std::string charset_name(std::uint16_t text_flags, std::uint16_t mib_enum);

// "Nom", "Fichier", "Converti le", "Taille", "Pages", "Jeu de caractères".
std::vector<InfoRow> document_info_rows(const loading::OpenDocument& open);

// Each command with a shortcut once, in the table's order, then scrolling and text size.
std::vector<ShortcutRow> shortcut_rows();

// "Réalisé par …": who made the program.
inline constexpr std::string_view MAKER_LINE = "Réalisé par l’équipe de Quorvin Reader";

// The window's body for `kind`; "Fermer" clears `open`.
void info_window(ui::Context& ctx, InfoKind kind, const std::vector<InfoRow>& rows, const view::UiPalette& palette,
                 bool& open);

// The bodies.
void document_info_grid(ui::Ui& ui, const std::vector<InfoRow>& rows, const view::UiPalette& palette);
void shortcut_grid(ui::Ui& ui, const view::UiPalette& palette);
void about_text(ui::Ui& ui, const view::UiPalette& palette);

}  // namespace app
