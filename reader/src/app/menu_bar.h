// The menu bar: seven titles, each opening a menu of commands, and the recent files.
// Drawing never runs anything: a click records one MenuAction, which the frame carries
// out after every panel is drawn.
#pragma once

#include "app/commands.h"
#include "view/palette.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class Context;
}

namespace app {

// One line of a menu.
struct MenuEntry {
    enum class Kind : std::uint8_t { Command = 0, Recent = 1, DisabledSubmenu = 2, Separator = 3 };
    Kind kind = Kind::Separator;
    Command command = Command::Open;  // Kind::Command
    std::string_view label;           // Kind::DisabledSubmenu
};

// The entries of menu `menu` (0 to 6, in the order of MENU_TITLES).
std::span<const MenuEntry> menu_entries(std::size_t menu);

// What a menu click asks for in this frame; a later click replaces an earlier one.
struct MenuAction {
    enum class Kind : std::uint8_t { None, Run, OpenRecent };
    Kind kind = Kind::None;
    Command command = Command::Open;  // Kind::Run
    std::size_t recent = 0;           // Kind::OpenRecent: index into the settings' recent files

    static MenuAction run(Command c) { return {Kind::Run, c, 0}; }
    static MenuAction open_recent(std::size_t n) { return {Kind::OpenRecent, Command::Open, n}; }
    friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

// The label a menu item shows: the command's, but for copying a selection and for the
// theme it switches to.
std::string_view menu_label(Command command, const CommandState& state);

// The bar, drawn in the current window's next row. `open_menu` opens that menu on the
// first frame that draws the bar and is then reset.
void menu_bar(ui::Context& ctx, const CommandState& state, const view::UiPalette& palette,
              const std::vector<std::filesystem::path>& recent, std::optional<std::uint8_t>& open_menu,
              MenuAction& action);

// The entries of an open menu.
void menu_contents(ui::Context& ctx, std::size_t menu, const CommandState& state, const view::UiPalette& palette,
                   const std::vector<std::filesystem::path>& recent, MenuAction& action);

// The contents of the "Fichiers récents" submenu.
void recent_files_menu(ui::Context& ctx, const view::UiPalette& palette,
                       const std::vector<std::filesystem::path>& recent, MenuAction& action);

}  // namespace app
