/*
 * Turns layout results into paint geometry. It builds the border bands of a box and the
 * pixel-snapped dotted underline of links. It computes the background and border fills of nested
 * block ranges, with their vertical margins collapsed. It also finds the underline decorations of
 * a galley's rows. `text_decorations` looks up each glyph's text section by byte offset and builds
 * a decoration from the section's format. It then merges neighbouring glyphs whose lines match
 * into one span per row. `underline_rects` later turns a LINK span into rectangles one device
 * pixel in size.
 */
#include "layout/decorations.h"

#include "layout/metrics.h"
#include "layout/paragraph_runs.h"
#include "layout/units.h"
#include "layout/variants.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace layout {

namespace {

namespace page = qr::read::page;
using gfx::Color32;

// A negative underline width makes a link underline and a width of 0 a plain one (see
// `glyph_decoration`). A positive width, or a transparent colour, gives no decoration here.
bool decorated(const text::TextFormat& f) { return f.underline.width <= 0 && !f.underline.color.is_transparent(); }

// The section whose byte range holds `offset`.
const text::TextSection* section_at(const text::TextJob& job, std::uint64_t offset) {
    // Sections are searched as sorted by start: the candidate is the last section starting at or
    // before `offset`. Offsets in a gap are rejected. For example, with sections [0,5) and [8,12),
    // offset 6 finds [0,5), but 6 ≥ 5 gives null.
    const auto it = std::upper_bound(job.sections.begin(), job.sections.end(), offset,
                                     [](std::uint64_t o, const text::TextSection& s) { return o < s.byte_range.start; });
    if (it == job.sections.begin()) return nullptr;
    const text::TextSection& s = *std::prev(it);
    return offset < s.byte_range.end ? &s : nullptr;
}

// How far GDI's baseline lies below the toolkit's for a section in a ClearType variant family.
float variant_baseline_shift(const text::TextFormat& f, float q) {
    // Only recognised variant families shift. A `px` of 0 is skipped because it would divide by
    // zero. The shift is scaled from the variant's pixel size to the font size, e.g. 2 at px 10
    // becomes 4 at size 20, then rounded with `q`.
    const auto v = cleartype_variant(f.font_id.family.name_view());
    if (!v || v->px == 0) return 0;
    const float s = static_cast<float>(baseline_shift(v->slot, v->bold != 0, v->italic != 0, v->px));
    return round_px(f.font_id.size * s / static_cast<float>(v->px), q);
}

Decoration glyph_decoration(const text::Row& row, const text::Glyph& g, const text::TextFormat& f, float q) {
    Decoration d;
    d.x0 = row.pos.x + g.pos.x;
    d.x1 = d.x0 + g.advance_width;
    const float c = variant_baseline_shift(f, q);
    const float baseline = row.pos.y + g.pos.y + c;
    const float size = f.font_id.size;
    // The link line is snapped to device pixels. It sits min(room, 3) − 1 pixels below the
    // baseline, so at most 2 and never past the row bottom. Example: q = 2, baseline 10 gives y =
    // 20; room 5 gives 20 + 3 − 1 = 22, so y0 = 11 points.
    if (f.underline.width < 0) {
        d.kind = Decoration::LINK;
        const double y = round_half_away(static_cast<double>(baseline) * q);
        const double room = round_half_away(static_cast<double>(row.size.y - g.pos.y - c) * q);
        d.y0 = static_cast<float>((y + std::min(room, 3.0) - 1) / q);
        d.thickness = 1 / q;
        d.solid_colour = f.underline.color;
        d.colour = f.color;
    } else {
        // At size 18 the plain line is 1 point thick and 2.52 points below the baseline; below
        // size 18 the thickness stays at 1.
        d.kind = Decoration::PLAIN;
        d.thickness = std::max(size / 18, 1.0f);
        d.y0 = baseline + 0.14f * size;
        d.colour = f.underline.color;
    }
    d.y1 = d.y0;
    return d;
}

// Solid colour matters only for links. The half-point tolerance lets glyphs with slightly
// different baselines share one span.
bool same_line(const Decoration& a, const Decoration& b) {
    return a.kind == b.kind && a.thickness == b.thickness && a.colour == b.colour &&
           (a.kind != Decoration::LINK || a.solid_colour == b.solid_colour) && std::fabs(a.y0 - b.y0) < 0.5f;
}

}  // namespace

// A border with an unpainted style still takes room here, although `block_fills` does not paint
// it.
bool takes_room(const qr::read::props::BorderSide& side) { return side.width != 0 && side.style != 0; }

// Sides are read as top, right, bottom, left, as `block_fills` indexes them.
EdgeWidths block_border_widths(const std::array<qr::read::props::BorderSide, 4>& sides, config::TextSize scale) {
    const auto w = [&](const qr::read::props::BorderSide& s) { return takes_room(s) ? px(s.width, scale) : 0.0f; };
    return {w(sides[0]), w(sides[1]), w(sides[2]), w(sides[3])};
}

// y grows downward from `bottom`. Example: left 0, bottom 100, width 50, height 20, with widths t
// 2, r 1, b 3, l 4. This gives top 75, right 55 and inner (4,77)–(54,97). The top and bottom bands
// span the full width including corners; the side bands fill between them. Zero-width sides give
// no rectangle.
BorderRects border_rects(float left, float bottom, float width, float height, const EdgeWidths& widths,
                         const std::array<Color32, 4>& colours) {
    const float t = widths.top, r = widths.right, b = widths.bottom, l = widths.left;
    const float top = bottom - (t + height + b);
    const float right = left + l + width + r;
    BorderRects out;
    out.inner = {{left + l, top + t}, {left + l + width, bottom - b}};
    const gfx::Rect candidates[4] = {
        {{left, top}, {right, top + t}},
        {{left + l + width, top + t}, {right, bottom - b}},
        {{left, bottom - b}, {right, bottom}},
        {{left, top + t}, {left + l, bottom - b}},
    };
    const float side_widths[4] = {t, r, b, l};
    for (std::size_t i = 0; i < 4; ++i)
        if (side_widths[i] > 0) out.sides.push_back({candidates[i], colours[i]});
    return out;
}

// All edges are rounded to device pixels and the line is one pixel tall. A pixel column i is
// dotted when i − shift is odd. For example, x0 = 10, x1 = 14 and shift 0 dot 11 and 13, while
// shift 1 dots 10 and 12. `solid` lays a full-width bar under the dots.
std::vector<FilledRect> underline_rects(const Decoration& d, gfx::Pos2 origin, float pixels_per_point, float phase,
                                        bool solid) {
    std::vector<FilledRect> out;
    if (d.kind != Decoration::LINK) return out;
    const double p = pixels_per_point;
    const auto pixel = [&](double v) { return std::int64_t{saturating_cast<std::int32_t>(round_half_away(v * p))}; };
    const std::int64_t x0 = pixel(static_cast<double>(origin.x) + d.x0);
    const std::int64_t x1 = pixel(static_cast<double>(origin.x) + d.x1);
    const std::int64_t y = pixel(static_cast<double>(origin.y) + d.y0);
    const std::int64_t shift = pixel(phase);
    // A span that rounds to no pixel width yields nothing.
    if (x1 <= x0) return out;
    const auto at = [&](std::int64_t v) { return static_cast<float>(static_cast<double>(v) / p); };
    if (solid) out.push_back({{{at(x0), at(y)}, {at(x1), at(y + 1)}}, d.solid_colour});
    for (std::int64_t i = x0; i < x1; ++i)
        if (((i - shift) & 1) != 0) out.push_back({{{at(i), at(y)}, {at(i + 1), at(y + 1)}}, d.colour});
    return out;
}

// A block's top edge shows only in the first slice and only for the element that starts the block.
bool top_edge_applies(const page::BlockRange& block, const page::Element& el, bool first_slice) {
    return first_slice && el.text_start == block.start;
}

bool bottom_edge_applies(const page::BlockRange& block, const page::Element& el, bool last_slice) {
    return last_slice && el.text_end == block.end;
}

// The blocks are walked in order, each narrowing the band y..y1 the next one fills. m and n hold
// the largest margin taken since the last border or padding. A further margin adds only its
// excess: outer 10 then inner 6 moves y by 10, while inner 14 moves it by 4 more.
std::vector<FilledRect> block_fills(std::span<const page::BlockRange> blocks, const page::Element& el,
                                    bool first_slice, bool last_slice, float top, float bottom, float width,
                                    const PageStyle& view) {
    std::vector<FilledRect> fills;
    const config::TextSize scale = view.text_size;
    float y = top, y1 = bottom;
    float m = 0, n = 0;  // the margins collapsed so far at the top and at the bottom
    for (const page::BlockRange& block : blocks) {
        const qr::read::props::BlockStyle& style = *block.style;
        const SideMargins margins = side_margins(style.margins);
        const bool top_edge = top_edge_applies(block, el, first_slice);
        const bool bottom_edge = bottom_edge_applies(block, el, last_slice);

        if (top_edge && margins.top > 0) {
            const float v = px(margins.top, scale);
            if (v > m) y += v - m, m = v;
        }
        if (bottom_edge && margins.bottom > 0) {
            const float v = px(margins.bottom, scale);
            if (v > n) y1 -= v - n, n = v;
        }

        float x0 = 0, x1 = width;
        // Horizontal insets apply only when some margin is non-zero, and x1 is kept at least at
        // x0.
        if (margins.top != 0 || margins.right != 0 || margins.bottom != 0 || margins.left != 0) {
            // A margin of 0 still takes one pixel here; a negative one takes none.
            const auto side = [&](std::int8_t v) { return v < 0 ? 0.0f : px_at_least_one(v, scale); };
            x0 = side(margins.left);
            x1 = std::max(width - side(margins.right), x0);
        }

        // Backgrounds are skipped in dark mode and when they match the page background.
        if (style.colours.background && !view.dark && opaque(*style.colours.background) != view.background())
            fills.push_back({{{x0, y}, {x1, y1}}, opaque(*style.colours.background)});

        // In dark mode every border takes the view's text colour. Otherwise the border's colour is
        // used, then the block's text colour, then the view's.
        const auto colour = [&](const qr::read::props::BorderSide& side) {
            if (view.dark) return view.text_colour();
            if (side.colour) return opaque(*side.colour);
            if (style.colours.text) return opaque(*style.colours.text);
            return view.text_colour();
        };
        const auto painted = [](const qr::read::props::BorderSide& s) {
            return s.width != 0 && s.style != 0 && s.style != UNPAINTED_BORDER;
        };
        const auto& sides = style.borders;
        // Top and bottom borders appear only on their edges; the side borders are drawn on every
        // slice, just outside x0 and x1.
        if (top_edge && painted(sides[0]))
            fills.push_back({{{x0, y}, {x1, y + px(sides[0].width, scale)}}, colour(sides[0])});
        if (painted(sides[1])) fills.push_back({{{x1, y}, {x1 + px(sides[1].width, scale), y1}}, colour(sides[1])});
        if (bottom_edge && painted(sides[2]))
            fills.push_back({{{x0, y1 - px(sides[2].width, scale)}, {x1, y1}}, colour(sides[2])});
        if (painted(sides[3])) fills.push_back({{{x0 - px(sides[3].width, scale), y}, {x0, y1}}, colour(sides[3])});

        // Room is taken with `takes_room`, so an unpainted border still shifts the band. Any
        // border or padding resets the margin collapse.
        if (top_edge && takes_room(sides[0])) y += px(sides[0].width, scale), m = 0;
        if (bottom_edge && takes_room(sides[2])) y1 -= px(sides[2].width, scale), n = 0;
        const auto& pad = style.padding;
        // Once any padding is non-zero, a top or bottom padding of 0 still takes at least one
        // pixel.
        if (pad.top != 0 || pad.right != 0 || pad.bottom != 0 || pad.left != 0) {
            if (top_edge) y += px_at_least_one(pad.top, scale), m = 0;
            if (bottom_edge) y1 -= px_at_least_one(pad.bottom, scale), n = 0;
        }
    }
    return fills;
}

std::vector<Decoration> text_decorations(const text::Galley& galley, std::span<const BreakSpace> break_spaces) {
    std::vector<Decoration> out;
    if (!galley.job) return out;
    const text::TextJob& job = *galley.job;
    const float q = galley.pixels_per_point;
    // Gives each row's glyph byte offsets and the byte offset where the row ends.
    const auto rows = run_glyph_ranges(galley);
    for (std::size_t r = 0; r < galley.rows.size(); ++r) {
        const text::Row& row = galley.rows[r];
        std::optional<Decoration> current;
        const auto emit = [&] {
            if (current) out.push_back(*current);
            current.reset();
        };
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const text::TextSection* section = section_at(job, rows[r].glyphs[i].offset);
            // A glyph outside any section or undecorated ends the open span.
            if (!section || !decorated(section->format)) {
                emit();
                continue;
            }
            const Decoration d = glyph_decoration(row, row.glyphs[i], section->format, q);
            if (current && same_line(*current, d)) {
                current->x0 = std::min(current->x0, d.x0);
                current->x1 = std::max(current->x1, d.x1);
            } else {
                emit();
                current = d;
            }
        }
        // A row ending in a newline extends its open span by the advance of the break space at the
        // newline's offset. This happens only when `break_spaces` (searched as sorted by offset)
        // holds one there and the newline's own section is decorated.
        if (row.ends_with_newline && current) {
            const std::uint64_t newline = rows[r].end;
            const auto it = std::lower_bound(break_spaces.begin(), break_spaces.end(), newline,
                                             [](const BreakSpace& b, std::uint64_t o) { return b.offset < o; });
            const text::TextSection* section = section_at(job, newline);
            if (it != break_spaces.end() && it->offset == newline && section && decorated(section->format))
                current->x1 += it->advance;
        }
        // Spans are closed at each row's end, so none crosses rows.
        emit();
    }
    return out;
}

}  // namespace layout
