/*
 * Draws the page context menu's items and writes the chosen one into `action`, leaving it
 * untouched when nothing is clicked.
 */
#include "view/page_menu.h"

#include "view/widgets.h"

namespace view {

void page_context_menu(ui::Context& ctx, PageMenuAction& action, std::uint32_t position,
                       const pageview::ContextMenuState& clicked, pageview::SelectionRange selection) {
    const ui::Id base = ui::Id::from("page-menu");
    if (menu_item(ctx, base.with("bookmark"), "Créer un signet ici")) {
        // The click record's kind 0 or 1 becomes BOOKMARK or BOOKMARK_SELECTION.
        action = {clicked.kind, clicked.start, clicked.end, position};
    }
    // Only `kind` changes, so the other fields keep their earlier values.
    if (selection.present && menu_item(ctx, base.with("copy"), "Copier la sélection"))
        action.kind = PageMenuAction::COPY_SELECTION;
}

}  // namespace view
