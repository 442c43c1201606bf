// The window's two colour themes: the eleven colours its own drawing takes by index,
// and the toolkit style its standard widgets are drawn with.
#pragma once

#include "gfx/gfx.h"
#include "ui/context.h"
#include "ui/style.h"

#include <array>
#include <cstddef>

namespace app {

// Entries by role: 0 background, 1 surface, 2 inset surface, 3 text, 4 secondary text,
// 5 faint text, 6 borders and lines, 7 accent, 8 soft accent background, 9 (page view
// only: search hits), 10 text on accent. All opaque.
struct UiPalette {
    std::array<gfx::Color32, 11> colours;
    const gfx::Color32& operator[](std::size_t i) const { return colours[i]; }
    friend bool operator==(const UiPalette&, const UiPalette&) = default;
};

inline constexpr UiPalette LIGHT_PALETTE{{{
    {0xF4, 0xF3, 0xEF, 255}, {0xFF, 0xFF, 0xFF, 255}, {0xFF, 0xFF, 0xFF, 255}, {0x1C, 0x1C, 0x1A, 255},
    {0x5C, 0x5B, 0x57, 255}, {0xA8, 0xA6, 0x9F, 255}, {0xE2, 0xE0, 0xDA, 255}, {0x0E, 0x6B, 0x5C, 255},
    {0xE2, 0xF0, 0xEC, 255}, {0xFC, 0xE3, 0xA0, 255}, {0xFF, 0xFF, 0xFF, 255},
}}};

inline constexpr UiPalette DARK_PALETTE{{{
    {0x14, 0x15, 0x17, 255}, {0x1B, 0x1D, 0x20, 255}, {0x1F, 0x21, 0x24, 255}, {0xE8, 0xE6, 0xE1, 255},
    {0xA9, 0xA7, 0xA1, 255}, {0x6B, 0x6A, 0x66, 255}, {0x2E, 0x31, 0x36, 255}, {0x5C, 0xC9, 0xB2, 255},
    {0x1D, 0x36, 0x31, 255}, {0x6B, 0x55, 0x12, 255}, {0x0B, 0x1F, 0x1B, 255},
}}};

inline const UiPalette& ui_palette(bool dark) { return dark ? DARK_PALETTE : LIGHT_PALETTE; }

// The toolkit colours, strokes and radii of a theme.
ui::Visuals theme_visuals(bool dark);

// Installs the theme's visuals in both of the toolkit's style slots, so the desktop's own
// theme never changes the reader's look.
void apply_theme(ui::Context& ctx, bool dark);

// The colour the window is cleared with: white, or (27, 29, 32) in the dark theme.
// Straight RGBA, 0..1.
std::array<float, 4> clear_color(bool dark);

}  // namespace app
