// Small pieces the window's own widgets share: fonts at a size, colours for the toolkit's
// standard widgets, laid-out labels.
#pragma once

#include "text/galley.h"
#include "ui/context.h"

#include <cmath>
#include <cstdint>
#include <string_view>

struct ImFont;

namespace view {

// The proportional font at `size` points for standard widgets, holding every character
// of `text`.
ImFont* font(ui::Context& ctx, float size, std::string_view text);

// A colour for the toolkit's standard widgets (premultiplied in, straight out).
std::uint32_t im_colour(gfx::Color32 c);

// `text` laid out on one line (or wrapped to `wrap` points and cut after `max_rows`
// rows with "…") in the proportional font at `size` points.
text::GalleyPtr label_galley(ui::Context& ctx, std::string_view text, float size, gfx::Color32 colour,
                             float wrap = INFINITY, std::uint32_t max_rows = UINT32_MAX);

// An item of a popup or context menu in the toolkit's standard look, recorded in the
// access tree (an access action clicks it too). True when clicked; the menu then closes.
bool menu_item(ui::Context& ctx, ui::Id id, std::string_view label, bool enabled = true);

// The height of the toolkit's standard one-line widgets (buttons, fields, menu lines).
float interaction_height();

}  // namespace view
