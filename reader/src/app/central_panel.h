// The reading area in the middle of the window: the frame's page style, the open document's
// page (or the message that stands for it) and, once it is painted, what the user asked for in
// the page, carried out.
#pragma once

#include "app/app.h"
#include "ui/ui.h"
#include "view/palette.h"

namespace app {

void central_panel(App& app, const view::UiPalette& palette, ui::Ui& ui);

}  // namespace app
