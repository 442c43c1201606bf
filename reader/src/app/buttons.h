// The window's own buttons (toolbar, full-screen overlay): fixed sizes, six styles whose
// colours come from the palette, a vector icon and/or a text, a hover text. And the small
// texts they show: grouped counts and the page counter.
#pragma once

#include "app/commands.h"
#include "ui/ui.h"
#include "view/palette.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

enum class ButtonKind : std::uint8_t {
    Plain = 0,           // history buttons, page arrows
    Outlined = 1,        // theme, text size, find next
    SoftAccent = 2,      // the page counter with a document
    Accent = 3,          // the full-screen button
    PlainPill = 4,       // the overlay's page arrows
    SoftAccentPill = 5,  // the overlay's exit button
};

inline constexpr std::uint8_t NO_ICON = 255;

struct ButtonFrame {
    ui::Response response;
    gfx::Color32 foreground;  // of the icon and the text
};

// Reserves width × height points at the layout's next place and paints the button's frame.
// A disabled button senses only the pointer hovering it, so it is never clicked.
ButtonFrame paint_button_frame(ui::Ui& ui, const view::UiPalette& palette, float width, float height, ButtonKind kind,
                               bool enabled, ui::Id id);

// A button with an icon (`icon_size` points square) centred in it. True when clicked.
bool icon_button(ui::Ui& ui, const view::UiPalette& palette, float width, float height, std::uint8_t icon,
                 float icon_size, ButtonKind kind, bool enabled, std::string_view tooltip);

// A button with an optional icon (NO_ICON for none) and a one-line text, as wide as its
// content but never narrower than it is high. True when clicked.
bool labelled_button(ui::Ui& ui, const view::UiPalette& palette, std::uint8_t icon, float icon_size,
                     std::string_view text, float font_size, float height, ButtonKind kind, bool enabled,
                     std::string_view tooltip);

// The width labelled_button gives such a button.
float toolbar_button_width(ui::Context& ctx, std::uint8_t icon, float icon_size, std::string_view text, float font_size,
                           float least_width, ButtonKind kind);

// A colour at half strength: every premultiplied channel halved, a half rounded up.
gfx::Color32 half_strength(gfx::Color32 c);

// Decimal digits grouped by three with plain spaces: "1 234 567".
std::string format_count(std::uint64_t count);

// "Page 3 / 120 · 45 %" for a document with pages, else "Page — / —".
std::string page_counter_text(const CommandState& state);

}  // namespace app
