// Right-to-left text drawn by GDI: the toolkit lays glyphs out left to right in text order, with no
// bidirectional reordering or Arabic joining, so the glyphs of right-to-left stretches are moved to
// where the script layer places each character; and the placement corrections the paragraph
// layout writes into a text job before laying it out again.
#pragma once

#include "text/fonts.h"
#include "text/galley.h"
#include "text/text_job.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace layout {

// The longest stretch measured at once, in UTF-16 units.
inline constexpr std::size_t MAX_RTL_GROUP_UNITS = 8192;

// Whether a character belongs to the right-to-left blocks the layout corrects.
constexpr bool is_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

// Whether UTF-8 text holds a character of those blocks.
bool has_right_to_left(std::string_view text);

// The galley with the glyphs of its right-to-left stretches moved to the script layer's positions and
// given its widths, joined letters drawn in their joined forms and kept within their boxes, when
// ClearType text is on in `ctx` and some section is drawn in a ClearType variant; `galley`
// itself when nothing moves (no right-to-left text, justified text, ClearType off). A stretch the
// script layer cannot measure stays where the toolkit put it. `style_breaks` and `break_offsets`
// (spaces the line breaking turned into newlines) are sorted job bytes.
text::GalleyPtr uniscribe_positions(const text::GalleyPtr& galley, const text::TextContext& ctx,
                                    std::span<const std::uint64_t> style_breaks,
                                    std::span<const std::uint64_t> break_offsets);

// Adds `x` points of leading space at job byte `offset`: to the section that starts there, or to
// a new section cut from the one that holds it. Nothing happens past every section.
void push_offset(text::TextJob& job, std::uint64_t offset, float x);

}  // namespace layout
