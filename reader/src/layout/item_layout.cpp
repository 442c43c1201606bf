/*
 * Turns one view item into a LaidOutItem with positioned text, fills, marker and table.
 * layout_item checks that the item's kind matches its element and sends containers to
 * container_item, which lays out a table or a label once the nesting is too deep. Paragraph slices
 * go to paragraph_item, which combines insets, list marker, rule detection, run layout,
 * decorations, link areas, background and block fills. layout_elements stacks the items of an
 * element list, each at the running height of those before it.
 */
#include "layout/item_layout.h"

#include "layout/fonts.h"
#include "layout/insets.h"
#include "layout/metrics.h"
#include "layout/table.h"
#include "layout/table_items.h"
#include "layout/units.h"
#include "layout/variants.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace layout {

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;

// Used as a wrap width for text that must stay on one row.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint8_t RULE_FLAG = 0x08;          // block flags: the paragraph is a horizontal rule
constexpr std::uint8_t RULE_PERCENT_FLAG = 0x02;  // block flags: the rule width is a percentage
// Both are in points and converted with the view's text size.
constexpr int MARKER_INDENT_PT = 12;
constexpr int MARKER_GAP_PT = 6;
constexpr float LABEL_SIZE = 0.8f;     // of the view's text size
constexpr float LABEL_PADDING = 0.6f;  // of the view's text size
constexpr std::string_view LABEL = "[tableau]";

// What stands before a list item's text.
struct Marker {
    // RUNS takes the marker from the document's own runs; TEXT draws text that is built here.
    enum Kind : std::uint8_t { NONE, BULLET, TEXT, RUNS } kind = NONE;
    std::string text;       // TEXT
    std::uint64_t runs = 0;  // RUNS: the leading text runs that are the marker, left out of the text
};

// Whether the paragraph's text, after leading white space, already begins with `marker` (its
// trailing full stops ignored). Reads at most the marker's length plus 8 bytes of text.
bool text_begins_with(const page::Element& el, std::string_view marker) {
    while (!marker.empty() && marker.back() == '.') marker.remove_suffix(1);
    // Every slice of the paragraph asks: a run of a megabyte must not be copied each time.
    const std::size_t bound = marker.size() + 8;
    // Copies at most bound bytes, stopping at the first run that is not text.
    std::string joined;
    for (const page::Run& r : el.runs) {
        const auto* t = std::get_if<page::TextRun>(&r);
        if (!t || joined.size() >= bound) break;
        joined.append(t->text.substr(0, bound - joined.size()));
    }
    std::size_t pos = 0;
    // Stops at the first invalid byte as well as at the first non-white-space character.
    while (pos < joined.size()) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(joined, pos);
        if (!d.valid || !is_white_space(d.c)) break;
        pos += d.size;
    }
    // For example, the marker "3." trimmed to "3" matches the text "  3. Item".
    return std::string_view(joined).substr(pos).starts_with(marker);
}

Marker list_marker(const page::Element& el) {
    Marker m;
    std::string text;
    // Bullets are drawn whatever the text says.
    if (std::holds_alternative<page::ListMarker::Bullet>(el.marker.what)) {
        m.kind = Marker::BULLET;
        return m;
    }
    if (const auto* n = std::get_if<page::ListMarker::Number>(&el.marker.what)) {
        // For example, the value 7 gives "7.".
        text = std::to_string(n->value) + ".";
    } else if (const auto* t = std::get_if<page::ListMarker::Text>(&el.marker.what)) {
        text = t->text;
    } else {
        return m;
    }
    // Counts the leading text runs ending at or before marker_end; with none, the kind stays NONE.
    if (el.marker_end_found != 0) {
        // The document marks where the item's own text begins: what comes before is the marker.
        for (const page::Run& r : el.runs) {
            const auto* t = std::get_if<page::TextRun>(&r);
            if (!t || t->end > el.marker_end) break;
            ++m.runs;
        }
        if (m.runs > 0) m.kind = Marker::RUNS;
        return m;
    }
    // An empty marker, or one the text already starts with, is not drawn, so it never appears
    // twice.
    if (text.empty() || text_begins_with(el, text)) return m;
    m.kind = Marker::TEXT;
    m.text = std::move(text);
    return m;
}

// With unbounded width, no justification and left alignment, the result is a single row as wide as
// its text.
text::GalleyPtr one_line(const text::TextContext& ctx, text::TextJob job) {
    job.wrap.max_width = INF;
    job.justify = false;
    job.halign = gfx::Align::Left;
    return ctx.fonts->layout(std::move(job));
}

// A horizontal rule: a bar (an outline in the dark theme) and the room around it.
LaidOutItem rule_item(const page::Element& el, const BlockInsets& in, float left, float top, float text_width,
                      float width, const PageStyle& style) {
    const props::BlockStyle& bs = *el.style;
    LaidOutItem out;
    // A size of 0 means 2 pixels; larger sizes are capped at 15.
    const float thickness = bs.rule_size == 0 ? 2.0f : static_cast<float>(std::min<std::uint16_t>(bs.rule_size, 15));
    // The bar sits at least 2 pixels below the box top once insets are counted: top insets of 0.5
    // move it down 1.5, and insets of 2 or more leave it at top. gap does the same below it.
    const float y0 = top + std::max(0.0f, 2 - (in.top + in.outer_top));
    const float y1 = y0 + thickness;
    const float gap = std::max(0.0f, 2 - (in.bottom + in.outer_bottom));

    // Floored, saturated to 32 bits and kept from going negative.
    const std::int64_t w = std::max<std::int64_t>(0, saturating_cast<std::int32_t>(std::floor(text_width)));
    std::int64_t length = w;
    // A percentage of 50 on w = 300 gives 150, and percentages above 100 count as 100; a width in
    // pixels is capped at w.
    if (bs.rule_width != 0) {
        length = bs.block_flags & RULE_PERCENT_FLAG ? std::min<std::int64_t>(bs.rule_width, 100) * w / 100
                                                    : std::min<std::int64_t>(w, bs.rule_width);
    }
    // Alignment 2 pushes the bar to the right end and 1 centres it with integer halving; w = 300
    // and length 150 centre it at 75.
    const std::int64_t offset = bs.alignment == 2 ? w - length : bs.alignment == 1 ? (w - length) / 2 : 0;
    const float x0 = left + 1 + static_cast<float>(offset);
    // The bar is clipped at the item width, and nothing is drawn when clipping leaves it empty.
    const float x1 = std::min(width, x0 + static_cast<float>(length));
    if (x0 < x1) {
        if (style.dark) {
            const Color32 c = style.text_colour();
            out.fills.push_back({{{x0, y0}, {x1, y0 + 1}}, c});
            // A rule 1 pixel thick is only its top line; thicker ones get all four sides.
            if (thickness >= 2) {
                out.fills.push_back({{{x0, y1 - 1}, {x1, y1}}, c});
                out.fills.push_back({{{x0, y0}, {x0 + 1, y1}}, c});
                out.fills.push_back({{{x1 - 1, y0}, {x1, y1}}, c});
            }
        } else {
            out.fills.push_back({{{x0, y0}, {x1, y1}}, Color32::BLACK});
        }
    }
    out.content_rect = {{left, top}, {width - in.right, y1 + gap}};
    // The height takes in the bottom insets under the content rectangle.
    out.height = y1 + gap + in.bottom + in.outer_bottom;
    return out;
}

// Rectangles over linked text: consecutive glyphs of one row and one link make one area.
std::vector<LinkArea> link_areas(const text::Galley& galley, std::span<const GlyphRange> ranges) {
    std::vector<LinkArea> out;
    // Text without any linked range needs no search.
    if (std::none_of(ranges.begin(), ranges.end(), [](const GlyphRange& r) { return r.linked != 0; })) return out;
    // Binary search by job_end, so ranges must be sorted by it; an offset counts only within
    // [job_start, job_end) of a linked range.
    const auto link_at = [&](std::uint64_t offset) -> std::optional<std::uint16_t> {
        const auto it = std::partition_point(ranges.begin(), ranges.end(),
                                             [&](const GlyphRange& r) { return r.job_end <= offset; });
        if (it == ranges.end() || it->job_start > offset || it->linked == 0) return std::nullopt;
        return it->link;
    };
    const std::vector<RowGlyphs> maps = run_glyph_ranges(galley);
    for (std::size_t r = 0; r < galley.rows.size(); ++r) {
        const text::Row& row = galley.rows[r];
        std::optional<LinkArea> current;
        const auto emit = [&] {
            if (current) out.push_back(*current);
            current.reset();
        };
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            // The maps run in step with the galley's rows and their glyphs.
            const GlyphMatch& m = maps[r].glyphs[i];
            const std::optional<std::uint16_t> link = m.matched ? link_at(m.offset) : std::nullopt;
            if (!link) {
                emit();
                continue;
            }
            const float x0 = row.pos.x + row.glyphs[i].pos.x, x1 = x0 + row.glyphs[i].advance_width;
            // Min and max keep the area right when glyphs of one link are not placed left to
            // right.
            if (current && current->link == *link) {
                current->min_x = std::min(current->min_x, x0);
                current->max_x = std::max(current->max_x, x1);
            } else {
                emit();
                current = LinkArea{x0, row.pos.y, x1, row.pos.y + row.size.y, *link};
            }
        }
        // Flushing at each row end keeps every area within a single row.
        emit();
    }
    return out;
}

// Places the list marker right-aligned at `right`, on the text's first baseline.
void place_marker(LaidOutItem& out, const text::TextContext& ctx, const page::Element& el,
                  std::span<const page::BlockRange> blocks, const Marker& marker, float right, float top,
                  const PageStyle& style) {
    const float ppp = ctx.pixels_per_point;
    // NaN: the text has no first baseline.
    const float baseline = out.text ? first_baseline(*out.text).value_or(NAN) : NAN;
    if (marker.kind == Marker::BULLET) {
        // The bullet takes the font of the first text run, or sans at size 0 when there is none.
        std::uint8_t slot = SLOT_SANS, size = 0;
        bool bold = false, italic = false;
        for (const page::Run& r : el.runs) {
            if (const auto* t = std::get_if<page::TextRun>(&r)) {
                slot = font_slot(t->style->font_family);
                bold = t->style->bold;
                italic = t->style->italic || t->style->italic_b;
                size = t->style->font_size;
                break;
            }
        }
        const LineMetrics m =
            line_metrics(slot, bold, italic, saturating_cast<std::uint32_t>(font_px(size, style.text_size)));
        const float a = static_cast<float>(m.ascent);
        // For an ascent of 16, the disc is 6 wide and its top sits 9 above the baseline.
        const float side = static_cast<float>(3 * m.ascent / 8);
        // Without text the baseline is where the face's own would be.
        const float b =
            round_px(top + (std::isnan(baseline) ? a + static_cast<float>(m.external_leading / 2) : baseline), ppp);
        const float y = b - static_cast<float>(9 * m.ascent / 16);
        out.marker_rect = {{right - side, y}, {right, y + side}};
        out.marker_colour = style_font(el, style).color;
        out.marker_shape = LaidOutItem::DISC;
        return;
    }
    text::TextJob job;
    if (marker.kind == Marker::RUNS) {
        // The marker runs are laid out with the paragraph's own styling on one unbounded row.
        job = layout_runs(el, blocks, {0, 0, marker.runs, 0, 0, 0}, false, true, style, INF).job;
    } else {
        job.append(marker.text, 0, style_font(el, style));
    }
    out.marker_text = one_line(ctx, std::move(job));
    const std::optional<float> own = first_baseline(*out.marker_text);
    // Right-aligns the marker text so it ends at right.
    out.marker_text_offset.x = round_px(right - out.marker_text->size().x, ppp);
    out.marker_text_offset.y = top;
    // When both have baselines, the marker's is put on the text's rounded one; otherwise the
    // marker is aligned to the top.
    if (!std::isnan(baseline) && own)
        out.marker_text_offset.y = round_px(round_px(top + baseline, ppp) - *own, ppp);
}

LaidOutItem paragraph_item(const text::TextContext& ctx, const std::vector<page::Element>& elements,
                           const ViewItem& item, const PageStyle& style, float width, std::uint64_t depth) {
    const page::Element& el = elements[item.element];
    const config::TextSize scale = style.text_size;
    const auto blocks = slice_blocks(el, depth);
    const BlockInsets in = block_insets(el, blocks, item.first_slice, item.last_slice, scale);
    // Only a first slice keeps a top margin, reduced by collapsing against the paragraph before
    // it.
    const float margin = item.first_slice ? collapsed_top_margin(elements, item.element, in, depth, scale) : 0.0f;

    const Marker marker = list_marker(el);
    // Every slice of a list item is indented, also when its marker is not drawn.
    const float left = in.left + (el.marker.none() ? 0.0f : px(MARKER_INDENT_PT, scale));
    const float text_width = larger(1, width - left - in.right);
    const float top = margin + in.top;

    // A rule needs the flag and runs that are all line breaks; a paragraph without runs passes the
    // second test.
    const bool rule = (el.style->block_flags & RULE_FLAG) != 0 &&
                      std::all_of(el.runs.begin(), el.runs.end(),
                                  [](const page::Run& r) { return std::holds_alternative<page::LineBreak>(r); });
    if (rule) return rule_item(el, in, left, top, text_width, width, style);

    LaidOutItem out;
    ParagraphSlice bounds = item.slice;
    // For marker.runs = 2 and a slice from run 0, the text starts at run 2, byte 0, and an end
    // before that is pulled up to the same point.
    if (marker.kind == Marker::RUNS && bounds.start_run < marker.runs) {
        // The marker's runs are drawn as the marker, not again as text.
        bounds.start_run = marker.runs;
        bounds.start_byte = 0;
        if (bounds.end_run < bounds.start_run) {
            bounds.end_run = bounds.start_run;
            bounds.end_byte = 0;
        }
    }
    const bool preformatted = el.kind == page::ElementKind::Preformatted;
    ParagraphJob job = layout_runs(el, blocks, bounds, item.first_slice, preformatted, style, text_width);
    out.glyph_ranges = job.glyph_ranges;
    ParagraphLayout lines = layout_paragraph(ctx, std::move(job), text_width);
    out.text = std::move(lines.text);
    out.overlay_text = std::move(lines.overlay_text);
    out.image_boxes = std::move(lines.image_boxes);

    // Preformatted text can run past the width; more than half a pixel beyond it counts as
    // overflowing.
    if (preformatted) {
        out.content_right = left + (out.text ? out.text->rect.max.x : 0.0f);
        out.overflows = out.content_right > width + 0.5f;
    }
    if (out.text) {
        out.decorations = text_decorations(*out.text, lines.break_spaces);
        out.link_areas = link_areas(*out.text, out.glyph_ranges);
    }
    out.text_offset = {left, top};
    const float text_bottom = top + (out.text ? out.text->size().y : 0.0f);

    // Only the first slice draws the marker, placed the marker gap left of the text.
    if (item.first_slice && marker.kind != Marker::NONE)
        place_marker(out, ctx, el, blocks, marker, left - px(MARKER_GAP_PT, scale), top, style);

    const auto& background = el.style->colours.background;
    // A background equal to the page's is dropped, and none is set in the dark theme.
    if (background && opaque(*background) != style.background() && !style.dark) out.background = opaque(*background);

    const float bottom = text_bottom + in.bottom + in.outer_bottom;
    // The fills start at margin - in.outer_top, the part of the outer margin that collapsing
    // removed.
    out.fills = block_fills(blocks, el, item.first_slice, item.last_slice, margin - in.outer_top, bottom, width, style);
    out.content_rect = {{left, top}, {width - in.right, text_bottom}};
    out.height = bottom;
    return out;
}

// The label that stands for a table nested too deep, framed, centred in the table's room.
LaidOutItem label_item(const text::TextContext& ctx, float left, float available, const PageStyle& style) {
    LaidOutItem out;
    text::TextFormat f;
    // Sized from the view's font, while the box below is measured at 12 points.
    f.font_id = {LABEL_SIZE * style.font_px,
                 text::FontFamily::named(std::string(SLOT_FAMILY_NAMES[face_index(SLOT_SANS, false, false)]))};
    f.color = style.colours[COLOUR_SECONDARY_TEXT];
    text::TextJob job;
    job.append(LABEL, 0, f);
    job.wrap.max_width = INF;
    job.halign = gfx::Align::Center;  // an unbounded row is centred on its origin
    out.text = ctx.fonts->layout(std::move(job));

    const LineMetrics m = line_metrics(SLOT_SANS, false, false,
                                       saturating_cast<std::uint32_t>(font_px(12, style.text_size)));
    // The frame is two line heights plus two external leadings per line.
    const float box = 2.0f * static_cast<float>(m.height + 2 * m.external_leading);
    const float padding = LABEL_PADDING * style.font_px;
    // Centred text is laid out around its origin, so the offset's x is the middle of the room.
    out.text_offset = {left + available / 2, padding + (box - out.text->size().y) / 2};
    out.content_rect = {{left, padding}, {left + available, padding + box}};
    out.height = 2 * padding + box;
    out.framed = true;
    return out;
}

LaidOutItem container_item(const text::TextContext& ctx, const page::Container& c, const PageStyle& style,
                           float width, std::uint64_t depth, float outer_width) {
    const SideMargins margins = side_margins(c.style.margins);
    const float left = px(margins.left, style.text_size);
    // Only the container's left and right margins narrow the room.
    const float available = larger(1, width - px(margins.right, style.text_size) - left);
    if (depth > MAX_TABLE_DEPTH) return label_item(ctx, left, available, style);

    auto table = std::make_shared<LaidOutTable>(layout_table(ctx, c, style, available, depth, outer_width));
    const float free = available - table->width;
    float offset = 0;
    // Only a table narrower than the room moves: alignment 1 centres it and 2 pushes it right. For
    // 500 of room and a table 300 wide, centring gives 100.
    if (free > 0) offset = c.style.alignment == 1 ? std::floor(free / 2) : c.style.alignment == 2 ? free : 0.0f;
    LaidOutItem out;
    const float x = left + offset;
    // The table is placed by text_offset, which hit testing subtracts before entering it.
    out.text_offset = {x, 0};
    out.content_rect = {{x, 0}, {x + table->width, table->height}};
    out.height = table->height;
    out.table = std::move(table);
    return out;
}

}  // namespace

LaidOutItem layout_item(const text::TextContext& ctx, const std::vector<page::Element>& elements, const ViewItem& item,
                        const PageStyle& style, float width, std::uint64_t depth, float outer_width) {
    // An item whose element index, kind or container does not match gives a default-constructed
    // item.
    if (item.element >= elements.size()) return {};
    const page::Element& el = elements[item.element];
    if (item.kind == ViewItem::CONTAINER) {
        if (!el.is_container() || !el.container) return {};
        return container_item(ctx, *el.container, style, width, depth, outer_width);
    }
    if (item.kind != ViewItem::SLICE || el.is_container()) return {};
    return paragraph_item(ctx, elements, item, style, width, depth);
}

// The same stacking without a callback.
StackedItems layout_elements(const text::TextContext& ctx, const std::vector<page::Element>& elements,
                             const PageStyle& style, float width, std::uint64_t depth, float outer_width) {
    return layout_elements(ctx, elements, style, width, depth, outer_width, {});
}

StackedItems layout_elements(const text::TextContext& ctx, const std::vector<page::Element>& elements,
                             const PageStyle& style, float width, std::uint64_t depth, float outer_width,
                             const std::function<void(LaidOutItem&)>& laid) {
    StackedItems out;
    const std::vector<ViewItem> items = split_items(elements);
    out.items.reserve(items.size());
    for (const ViewItem& item : items) {
        LaidOutItem one = layout_item(ctx, elements, item, style, width, depth, outer_width);
        // The callback runs before the height is read, so any change it makes to the height moves
        // the items after it.
        if (laid) laid(one);
        const float height = one.height;
        out.items.push_back({out.height, std::move(one)});
        out.height += height;
    }
    return out;
}

}  // namespace layout
