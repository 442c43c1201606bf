// What a run is asked to do: the program's name and version, and the options its command
// line gives (main reads them; the window and the application follow them).
#pragma once

#include "config/settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view APP_NAME = "Quorvin Reader";
inline constexpr std::string_view VERSION = QR_VERSION;

// Which information window --dialog opens.
enum class InfoKind : std::uint8_t { Document = 0, Shortcuts = 1, About = 2 };

// The menu bar's titles, indexed as --open-menu counts them.
inline constexpr std::array<std::string_view, 7> MENU_TITLES = {
    "Fichier", "Édition", "Signets", "Affichage", "Outils", "Fenêtre", "Aide"};
// The plain words --open-menu accepts besides the titles, same order.
inline constexpr std::array<std::string_view, 7> MENU_KEYS = {
    "fichier", "edition", "signets", "affichage", "outils", "fenetre", "aide"};

struct WindowSize {
    std::uint32_t width = 0;   // physical pixels, at least 1
    std::uint32_t height = 0;  // physical pixels, at least 1
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Built once by parse_args; read-only afterwards.
struct StartOptions {
    std::optional<std::filesystem::path> document;    // the bytes as given
    std::optional<std::filesystem::path> screenshot;  // --screenshot
    std::optional<std::filesystem::path> settings;    // --settings
    std::optional<std::uint32_t> page;                // --page, from 0
    std::uint32_t scroll = 0;                         // --scroll, points
    std::optional<std::uint64_t> follow_link;         // --follow-link, from 0
    std::optional<std::string> follow;                // --follow, UTF-8, never empty
    std::optional<std::string> path;                  // --path, UTF-8, never empty
    std::optional<std::string> find;                  // --find, UTF-8, never empty
    std::optional<std::uint8_t> open_menu;            // --open-menu, 0..6
    std::optional<InfoKind> info_dialog;              // --dialog info|shortcuts|about
    bool dialog_options = false;                      // --dialog options
    bool dialog_assoc = false;                        // --dialog assoc
    bool fullscreen = false;
    std::optional<WindowSize> window;                 // --window WxH
    bool dark = false;
    bool content_only = false;
    std::optional<SidebarTab> panel;                  // --panel
    friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

}  // namespace config
