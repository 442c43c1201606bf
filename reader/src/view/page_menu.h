// The page's context menu, opened by a secondary click on the page text: a bookmark at
// the clicked place (or at the selection, labelled from it) and copying the selection.
#pragma once

#include "pageview/page_view.h"

#include <cstdint>

namespace ui {
class Context;
}

namespace view {

// What the menu asks for. The page view's record of the last secondary click has the
// same four fields, and a bookmark action copies them.
struct PageMenuAction {
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;
    static constexpr std::uint32_t BOOKMARK = 0;            // at `position`
    static constexpr std::uint32_t BOOKMARK_SELECTION = 1;  // at `position`, labelled from start..end
    static constexpr std::uint32_t COPY_SELECTION = 2;

    std::uint32_t kind = NONE;
    std::uint32_t start = 0;     // the selection, for BOOKMARK_SELECTION
    std::uint32_t end = 0;
    std::uint32_t position = 0;  // text offset of the bookmark

    friend bool operator==(const PageMenuAction&, const PageMenuAction&) = default;
};

// The menu's items, drawn inside the open context menu. `clicked` is the page view's record
// of the secondary click (kind 0 outside the selection, 1 inside it), `position` the
// menu's text position; "Copier la sélection" shows only with a selection.
void page_context_menu(ui::Context& ctx, PageMenuAction& action, std::uint32_t position,
                       const pageview::ContextMenuState& clicked, pageview::SelectionRange selection);

}  // namespace view
