// Glyph placement for text GDI draws: GDI advances every glyph by whole pixels while the toolkit
// places glyphs at fractional positions, so small gaps (leading spaces) are written into the text
// job before each glyph whose pixel position differs, and a second layout checks that the gaps
// moved every glyph by exactly that much without changing the rows.
#pragma once

#include "layout/line_breaking.h"
#include "layout/variant_measure.h"
#include "text/fonts.h"
#include "text/galley.h"
#include "text/text_job.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace layout {

// Corrections undone in this process; only the first one is logged.
inline std::atomic<std::uint64_t> KERN_UNDO_COUNT{0};

// Hebrew points and accents: they stay with the letter before them.
constexpr bool is_hebrew_mark(char32_t c) {
    return (c >= 0x0591 && c <= 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 ||
           c == 0x05C7;
}

// Moves the glyphs of `job` (and `overlay` alike) in ClearType variant fonts to GDI's positions by
// inserting gaps into both jobs, or leaves both as they are when the corrected layout would differ
// in its rows or miss a glyph by half a pixel (counted in KERN_UNDO_COUNT, logged once).
// `style_changes` and `break_spaces` are what break_lines turned into line feeds. Returns the
// toolkit's layout of `job` as it stands afterwards.
text::GalleyPtr correct_placement(const text::TextContext& ctx, text::TextJob& job,
                                  std::optional<text::TextJob>& overlay, VariantMeasure& gdi,
                                  std::span<const std::uint64_t> style_breaks,
                                  std::span<const std::uint64_t> style_changes,
                                  std::span<const BreakSpace> break_spaces);

}  // namespace layout
