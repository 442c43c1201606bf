// A line or paragraph of text at the layout's cursor, laid out by the text engine in
// the given font and colour.
#pragma once

#include "text/text_job.h"
#include "ui/ui.h"

#include <cmath>
#include <string_view>

namespace ui {

// Takes the galley's size at the cursor (wrapped at `wrap_width` points, infinity: one
// row per line) and paints it there. Senses hovering only.
Response label(Ui& ui, std::string_view text, const text::FontId& font, Color32 colour,
               float wrap_width = INFINITY);

}  // namespace ui
