// The ClearType set-up that ends every font build. For now ClearType text is never turned on:
// the toolkit draws all text, and the set-up only reports so and copies the discovery's flags.
#pragma once

#include "layout/fonts.h"
#include "text/fonts.h"
#include "view/page_style.h"

namespace cleartype::gdi {

// Logs "cleartype: off (...)" and returns the key of the discovered faces with ClearType off:
// the found flags and slot families copied, no face drawn by the toolkit in GDI's place.
view::LayoutKey install(text::TextContext& ctx, const layout::SystemFonts& fonts);

}  // namespace cleartype::gdi
