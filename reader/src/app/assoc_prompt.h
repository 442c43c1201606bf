// The window that proposes opening .pdb files with the reader, shown from start-up until
// it is answered.
#pragma once

#include "app/dialog_buttons.h"
#include "view/palette.h"

namespace ui {
class Context;
}

namespace app {

// The window for one frame: its three notes and its buttons; what was clicked, if anything.
AssocChoice assoc_prompt(ui::Context& ctx, const view::UiPalette& palette);

}  // namespace app
