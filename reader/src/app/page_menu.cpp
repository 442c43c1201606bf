/*
 * Fills the page's context menu. "Créer un signet ici" copies `clicked` into `action` at the given
 * position. "Copier la sélection" appears only when there is a selection, and it sets only the
 * kind.
 */
#include "app/page_menu.h"

#include "app/widgets.h"

namespace app {

void page_context_menu(ui::Context& ctx, PageMenuAction& action, std::uint32_t position, const PageMenuAction& clicked,
                       bool selection_present) {
    const ui::Id base = ui::Id::from("page-menu");
    if (menu_item(ctx, base.with("bookmark"), "Créer un signet ici")) {
        action = clicked;
        action.position = position;
    }
    if (selection_present && menu_item(ctx, base.with("copy"), "Copier la sélection"))
        action.kind = PageMenuAction::COPY_SELECTION;
}

}  // namespace app
