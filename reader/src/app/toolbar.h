// The band under the menu bar: logo and name, the history and page groups, and at the
// right the search box with its options, find next, text size, theme and full screen,
// which move to a second row when the window is too narrow. A click only records its
// command; the frame runs it once every panel is built.
#pragma once

#include "app/commands.h"
#include "app/menu_bar.h"
#include "ui/ui.h"
#include "view/palette.h"

#include <optional>
#include <string>

namespace app {

// The toolbar's search box.
struct FindBar {
    std::string query;
    std::string counter;          // "3 / 12", "+" after a capped count; nothing shown while empty
    bool case_sensitive = false;  // "Respecter la casse"
    bool whole_word = false;      // "Mot entier"
    bool focus_request = false;   // set by "Rechercher…", taken by the toolbar
    bool escape_pressed = false;  // Escape in the field; the frame reads and clears it
    bool options_changed = false; // an option was toggled; the frame reads and clears it
    bool select_pending = false;  // the field takes the focus next frame with its whole text selected
};

// The first row leaves the view-and-search group this much room at least.
inline constexpr float VIEW_GROUP_ROOM = 480;  // points

// Whether the view-and-search group shares the first row: `available` is what the row
// leaves after the page group, with room for the counter at its widest (w100) kept.
constexpr bool view_group_fits(float available, float w100, float wcur) {
    return available - (w100 - wcur) >= VIEW_GROUP_ROOM;
}

// The toolbar at the cursor, as wide as the region. A clicked command (or one the search
// field yields) goes into `action`; otherwise `action` is left as it was.
void toolbar(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state, FindBar& find,
             MenuAction& action);

struct NavigationRow {
    std::optional<Command> command;
    bool view_group_moved = false;  // the view-and-search group needs a second row
};

// The first row: logo, name, history and page groups, and the view-and-search group when
// it fits. `width` points wide, 40 high, from the cursor.
NavigationRow toolbar_navigation(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state,
                                 FindBar& find, float width);

// The view-and-search group placed right to left, its right end at `right`, its room
// starting at `left`, centred on a row from `top`, 40 high.
std::optional<Command> toolbar_view_and_search(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state,
                                               FindBar& find, float left, float right, float top);

// The search options popup: "Respecter la casse" and "Mot entier".
void search_options_menu(ui::Context& ctx, FindBar& find);

}  // namespace app
