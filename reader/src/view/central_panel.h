// The reading area in the middle of the window.
//
// For now it tells the state of the page plainly: the document's title and the page
// shown, or why nothing can be shown. The page view takes its place and paints the
// page itself.
#pragma once

#include "app/app.h"
#include "ui/ui.h"

namespace view {

void central_panel(app::App& app, const app::UiPalette& palette, ui::Ui& ui);

}  // namespace view
