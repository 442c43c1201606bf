// Short plain texts taken from a page (a new bookmark's default label), white space collapsed,
// and interface texts laid out as one block to know their size before drawing them.
#pragma once

#include "gfx/gfx.h"
#include "read/page.h"
#include "text/fonts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

// Once the gathered text is longer than this no further element is visited; whole runs are
// appended, so a gathered text may pass it.
inline constexpr std::size_t EXCERPT_GATHER_BYTES = 384;

// Appends the text of the elements from the text offset `start` on: captions and cells of
// tables, a space for each line break and after each paragraph, nothing for images.
void collect_text(const std::vector<qr::read::page::Element>& elements, std::uint32_t start, std::string& text);

// What collect_text gathers from `start` on, white space collapsed; empty when there is no text.
std::string excerpt(const std::vector<qr::read::page::Element>& elements, std::uint32_t start);

// The pieces of `text` between runs of white space, joined by single spaces: none leading or
// trailing. Bytes that are not UTF-8 are kept as they are.
std::string collapse_spaces(std::string_view text);

// `text` as one block in the toolkit's proportional family at `size` points, wrapped at
// `wrap_width` (at least 1), at most `max_rows` rows; with one row it may break inside a word,
// and an elided text ends with "…".
text::GalleyPtr measure_text(const text::TextContext& ctx, std::string_view text, float size, gfx::Color32 colour,
                             float wrap_width, std::uint32_t max_rows);

}  // namespace layout
