// The reader's own line breaking: which spaces must end rows, decided with the reader's rules and,
// for right-to-left text drawn by GDI, with GDI's widths, and written into the text job as line
// feeds so that the toolkit's rows and the painted text agree.
#pragma once

#include "layout/decorations.h"
#include "layout/variant_measure.h"
#include "text/fonts.h"
#include "text/text_job.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace layout {

// The spaces break_lines turned into line feeds, each list in ascending byte order.
struct LineBreaks {
    std::vector<std::uint64_t> style_changes;  // those that began a new style
    std::vector<BreakSpace> earlier_spaces;    // those found before the glyph that overflowed
    std::vector<BreakSpace> break_spaces;      // every one that did not begin a new style
};

// Breaks the hard lines of `job` that do not fit its wrap width at spaces and tabs, in `job` and
// `overlay` alike (same text length, so byte offsets stay valid). With right-to-left text and a GDI
// state, rows are measured with GDI's widths and the wrap width grows by the largest excess of the
// toolkit's widths, plus one point. A job that fits, or has no finite wrap width, is left as it is.
LineBreaks break_lines(const text::TextContext& ctx, text::TextJob& job, std::optional<text::TextJob>& overlay,
                       std::span<const std::uint64_t> style_breaks, bool right_to_left,
                       VariantMeasure* gdi);

}  // namespace layout
