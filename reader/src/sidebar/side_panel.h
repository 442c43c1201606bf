// The pieces of the side panel: its three tabs (the user's bookmarks, the document's own
// contents, the recent files), the rows of a tab with their context menus and the in-place
// rename of a bookmark, and the add-bookmark button. Nothing here changes the application:
// a click yields one SidebarAction, carried out once every panel is drawn.
#pragma once

#include "config/document_key.h"
#include "config/settings.h"
#include "view/palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui {
class Context;
}

namespace sidebar {

using config::SidebarTab;

inline constexpr std::array<std::string_view, 3> TAB_LABELS = {"Signets", "Sommaire", "Récents"};

// One row of a tab's list, built anew every frame.
struct SidebarRow {
    static constexpr std::uint32_t BOOKMARK = 1;  // a user bookmark, with its creation time

    std::uint32_t kind = 0;
    std::uint64_t created = 0;  // the bookmark's creation, Unix seconds
    std::uint32_t offset = 0;   // text offset the row points to
    std::string label;
    std::string detail;         // the smaller second line
    std::string hover;          // extra hover text, may be empty
    bool resolved = false;      // leads somewhere: can be clicked
    bool selected = false;      // drawn as the current row
    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

// A bookmark label being edited in place; at most one.
struct BookmarkRename {
    config::DocumentKey key;    // the document holding the bookmark
    std::string text;           // starts as the label
    std::uint64_t created = 0;
    std::uint32_t offset = 0;
    bool focused = false;       // the field was given the keyboard
};

struct ChangeTab {
    SidebarTab tab;
    friend bool operator==(const ChangeTab&, const ChangeTab&) = default;
};
struct Activate {
    std::size_t index;
    friend bool operator==(const Activate&, const Activate&) = default;
};
struct Rename {
    config::DocumentKey key;
    std::string label;
    std::uint64_t created = 0;
    std::uint32_t offset = 0;
    friend bool operator==(const Rename&, const Rename&) = default;
};
struct Remove {
    std::size_t index;
    friend bool operator==(const Remove&, const Remove&) = default;
};
struct AddBookmark {
    friend bool operator==(const AddBookmark&, const AddBookmark&) = default;
};

// What the panel asks for in a frame (monostate: nothing); a later click replaces an earlier one.
using SidebarAction = std::variant<std::monostate, ChangeTab, Activate, Rename, Remove, AddBookmark>;

// The heights of the rows a list laid out, so that a long list draws only the rows in view and
// still knows its whole height for the scroll bar. A height holds while the row at its place
// keeps its two texts.
class RowHeights {
  public:
    // Starts a frame of a list of `count` rows, `width` points wide at `scale` pixels per point
    // with the fonts of glyph atlas `fonts`: when any of these three changed, every height is
    // forgotten.
    void next_frame(std::size_t count, float width, float scale, std::uint64_t fonts);
    // The height of row `index`, when it was laid out with the texts of `r`.
    std::optional<float> find(std::size_t index, const SidebarRow& r) const;
    void keep(std::size_t index, const SidebarRow& r, float height);
    // How many heights are known.
    std::size_t size() const;

  private:
    struct Entry {
        std::string label, detail;
        std::optional<float> height;
    };
    std::vector<Entry> rows_;
    float width_ = 0, scale_ = 0;
    std::uint64_t fonts_ = 0;
};

// The three tabs across `width` points (the panel's inner width).
void tab_bar(ui::Context& ctx, float width, const view::UiPalette& palette, SidebarTab current, SidebarAction& action);

// The rows of the current tab, or `hint` when there is none. `document` is the shown
// document's key (null without a document, or when it has none). Only the rows in the window's
// clip rectangle are drawn (and the one being renamed, and one whose menu is open); the others
// take their remembered `heights`. Expects the panel's zero spacing between items.
void row_list(ui::Context& ctx, const std::vector<SidebarRow>& rows, std::string_view hint,
              const view::UiPalette& palette, float width, SidebarTab tab, std::optional<BookmarkRename>& rename,
              const config::DocumentKey* document, RowHeights& heights, SidebarAction& action);

// The height of a row drawn `width` points wide (not being renamed).
float row_height(ui::Context& ctx, const SidebarRow& r, const view::UiPalette& palette, float width);

// The text of an empty tab.
void empty_hint(ui::Context& ctx, std::string_view hint, const view::UiPalette& palette, float width);

// One row `width` points wide, or the rename field in its place.
std::optional<SidebarAction> row(ui::Context& ctx, const SidebarRow& r, std::size_t index, SidebarTab tab,
                                 const view::UiPalette& palette, float width, std::optional<BookmarkRename>& rename,
                                 const config::DocumentKey* document);

// The context menus of a bookmark row and of a recent-file row (drawn inside the open menu).
void bookmark_menu(ui::Context& ctx, const SidebarRow& r, std::size_t index, const config::DocumentKey* document,
                   std::optional<BookmarkRename>& rename, std::optional<SidebarAction>& action);
void recent_menu(ui::Context& ctx, std::size_t index, std::optional<SidebarAction>& action);

// "+ Ajouter un signet ici" across the bottom of the panel; it reacts only when `enabled`. Its hover
// text names the command's `shortcut` ("Ctrl+D").
void add_bookmark_button(ui::Context& ctx, const view::UiPalette& palette, float width, bool enabled,
                         std::string_view shortcut, SidebarAction& action);

}  // namespace sidebar
