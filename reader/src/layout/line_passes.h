// Passes over a laid-out paragraph that bring the toolkit's rows in line with the document's rules:
// a justified first row with a hanging indent, baselines of runs of different sizes, the minimum
// row height and the paragraph's alignment. Each returns the block itself when it changes nothing
// (align_rows excepted), else an edited copy; distances it adds are whole device pixels.
#pragma once

#include "layout/line_breaking.h"
#include "layout/paragraph_runs.h"
#include "text/fonts.h"
#include "text/galley.h"

#include <cstdint>
#include <span>

namespace layout {

// A justified block whose first row hangs out to the left (negative leading space of the first
// section) gets that row laid out again at the wrap width plus the indent and placed at the indent.
text::GalleyPtr relayout_first_row(const text::TextContext& ctx, const text::GalleyPtr& block);

// Rows holding raised or lowered text (a box with `shifted`) take the height of their tallest
// boxes, and each glyph sits at its box's baseline; later rows move down by what rows above grew.
text::GalleyPtr align_baselines(const text::GalleyPtr& block, std::span<const SectionBox> boxes);

// Rows lower than `min_row_height` points grow to it, their text at the bottom; 0 or less: none.
text::GalleyPtr apply_line_height(const text::GalleyPtr& block, float min_row_height);

// Rows move right into the free width: half of it for `align` 1 (centre), all of it for 2 (right).
// A row ending at an earlier-space break keeps that space's room at its right end.
text::GalleyPtr align_rows(const text::GalleyPtr& block, std::uint8_t align, float width,
                           std::span<const BreakSpace> earlier_spaces);

}  // namespace layout
