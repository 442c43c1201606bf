// The lines of one paragraph slice: its text job broken into rows by the reader's rules, glyphs
// placed where GDI draws them, laid out by the toolkit, then passed over for baselines, row
// heights, right-to-left positions and alignment; and its inline images placed on those rows.
#pragma once

#include "layout/decorations.h"
#include "layout/line_breaking.h"
#include "layout/paragraph_runs.h"
#include "text/fonts.h"
#include "text/galley.h"

#include <array>
#include <cstdint>
#include <vector>

namespace layout {

// An inline image placed on a row.
struct ImageBox {
    EdgeWidths border;                             // drawn widths: top, right, bottom, left
    std::array<gfx::Color32, 4> border_colours{};  // same order
    gfx::Rect rect;                                // the box with its frame, points, block coordinates
    float image_width = 0, image_height = 0;
    std::uint16_t image = 0;
    friend bool operator==(const ImageBox&, const ImageBox&) = default;
};

struct ParagraphLayout {
    std::vector<ImageBox> image_boxes;     // in row and glyph order
    text::GalleyPtr text;                  // null when the text is empty
    text::GalleyPtr overlay_text;          // null without an overlay job
    std::vector<BreakSpace> break_spaces;  // spaces turned into line feeds that began no new style
};

// Lays a slice's job out; `width` is the room the rows are aligned in (points). Never fails: where
// GDI cannot measure, the toolkit's own measures stand.
ParagraphLayout layout_paragraph(const text::TextContext& ctx, ParagraphJob job, float width);

}  // namespace layout
