// Pieces of the status bar.
#pragma once

#include "view/palette.h"

#include <string_view>

namespace ui {
class Context;
}

namespace app {

// "Rendu GPU" at the cursor; hovering it shows the renderer's description when there is one.
void renderer_label(ui::Context& ctx, const view::UiPalette& palette, std::string_view renderer_text);

}  // namespace app
