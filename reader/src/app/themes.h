// The window's two colour themes: the toolkit style its standard widgets are drawn with,
// made from the palette its own drawing takes by index (app/palette.h).
#pragma once

#include "ui/context.h"
#include "ui/style.h"
#include "view/palette.h"

#include <array>

namespace app {

// The toolkit colours, strokes and radii of a theme.
ui::Visuals theme_visuals(bool dark);

// Installs the theme's visuals in both of the toolkit's style slots, so the desktop's own
// theme never changes the reader's look.
void apply_theme(ui::Context& ctx, bool dark);

// The colour the window is cleared with: white, or (27, 29, 32) in the dark theme.
// Straight RGBA, 0..1.
std::array<float, 4> clear_color(bool dark);

}  // namespace app
