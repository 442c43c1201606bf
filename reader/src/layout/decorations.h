// Borders, background bands and underlines, all drawn by the reader as plain filled rectangles
// aligned to whole pixels, instead of the toolkit's strokes.
#pragma once

#include "config/text_size.h"
#include "gfx/gfx.h"
#include "layout/page_style.h"
#include "read/page.h"
#include "text/galley.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace layout {

// Side widths in layout pixels.
struct EdgeWidths {
    float top = 0, right = 0, bottom = 0, left = 0;
    friend bool operator==(const EdgeWidths&, const EdgeWidths&) = default;
};

struct FilledRect {
    gfx::Rect rect;
    gfx::Color32 colour;
    friend bool operator==(const FilledRect&, const FilledRect&) = default;
};

// An underline of laid-out text, in the text's coordinates.
struct Decoration {
    static constexpr std::uint32_t PLAIN = 0;  // a line of `thickness` in `colour`
    static constexpr std::uint32_t LINK = 1;   // dots in `colour`, optionally over a solid line, by underline_rects

    std::uint32_t kind = PLAIN;
    gfx::Color32 solid_colour;  // LINK: the optional solid line
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // y1 == y0
    float thickness = 0;        // PLAIN: line width; LINK: one device pixel
    gfx::Color32 colour;
    friend bool operator==(const Decoration&, const Decoration&) = default;
};

// A space that line breaking turned into a newline: its byte offset in the job's text and its
// advance, so an underline can run on under it.
struct BreakSpace {
    std::uint64_t offset = 0;
    float advance = 0;
    friend bool operator==(const BreakSpace&, const BreakSpace&) = default;
};

// A border side takes room when its width and style bytes are both non-zero: px(width).
bool takes_room(const qr::read::props::BorderSide& side);
EdgeWidths block_border_widths(const std::array<qr::read::props::BorderSide, 4>& sides, config::TextSize scale);

struct BorderRects {
    gfx::Rect inner;
    std::vector<FilledRect> sides;  // top, right, bottom, left; only sides wider than 0
};

// The sides of a border around a content box of `width` × `height` whose left edge is at `left`
// and whose border's outer bottom is at `bottom`; the corners belong to the top and bottom bars.
// Colours in the order top, right, bottom, left.
BorderRects border_rects(float left, float bottom, float width, float height, const EdgeWidths& widths,
                         const std::array<gfx::Color32, 4>& colours);

// The pixels of a link underline painted with its text at `origin`: one solid line first when
// `solid`, then a dot on every other pixel column, the pattern fixed by `phase` (layout pixels).
// Empty for a plain underline.
std::vector<FilledRect> underline_rects(const Decoration& d, gfx::Pos2 origin, float pixels_per_point, float phase,
                                        bool solid);

// Whether a block range's top and bottom edges belong to a slice of `el`.
bool top_edge_applies(const qr::read::page::BlockRange& block, const qr::read::page::Element& el, bool first_slice);
bool bottom_edge_applies(const qr::read::page::BlockRange& block, const qr::read::page::Element& el, bool last_slice);

// The backgrounds and borders of the block ranges around a slice of `el`, outermost first.
// `top` and `bottom` are where the outermost box starts before its margins: the slice's applied
// top margin less its outer top inset, and its text bottom plus its inner and outer bottom insets.
std::vector<FilledRect> block_fills(std::span<const qr::read::page::BlockRange> blocks,
                                    const qr::read::page::Element& el, bool first_slice, bool last_slice, float top,
                                    float bottom, float width, const PageStyle& view);

// The underlines of laid-out text: underlined glyphs of one style merged along each row, never
// across rows. `break_spaces` sorted by offset.
std::vector<Decoration> text_decorations(const text::Galley& galley, std::span<const BreakSpace> break_spaces);

}  // namespace layout
