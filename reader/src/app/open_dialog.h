// The Open command's file dialog: its three filters, and what the window says when the
// desktop has no dialog program to show.
#pragma once

#include "app/text_extensions.h"
#include "dialogs/dialogs.h"

#include <array>
#include <string_view>

namespace app {

inline constexpr std::array<std::string_view, 4> DOCUMENT_EXTENSIONS = {"pdb", "PDB", "prc", "PRC"};
inline constexpr std::array<std::string_view, 1> ANY_FILE = {"*"};

// In this order; the first is selected when the dialog opens.
inline constexpr std::array<dialogs::FileFilter, 3> OPEN_FILTERS = {{
    {"Document vAzir", DOCUMENT_EXTENSIONS},
    {"Texte et HTML", TEXT_EXTENSIONS},
    {"Tous les fichiers", ANY_FILE},
}};

// Neither zenity nor kdialog: Ctrl+O must not silently do nothing.
inline constexpr std::string_view NO_FILE_CHOOSER_NOTICE = "Aucun sélecteur de fichiers : installez zenity ou kdialog";

}  // namespace app
