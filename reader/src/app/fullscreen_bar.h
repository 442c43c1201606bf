// The bar of the full-screen overlay: previous page, the page counter, next page and the
// way out of full screen. A click only records its command; the frame runs it.
#pragma once

#include "app/commands.h"
#include "view/palette.h"

#include <optional>

namespace ui {
class Context;
}

namespace app {

// Draws the bar left to right from the current window's cursor. `result` becomes the
// command of a clicked control (PreviousPage, NextPage or FullScreen); untouched otherwise.
void fullscreen_bar(ui::Context& ctx, const view::UiPalette& palette, const CommandState& state,
                    std::optional<Command>& result);

}  // namespace app
