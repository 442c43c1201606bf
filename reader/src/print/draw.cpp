/*
 * Prints laid-out items to a printer device context. Layout coordinates go to device pixels
 * through device_round with the job's separate x and y scales, and each fill is skipped unless it
 * meets job.shown. draw_page paints in a fixed order: fills, background, frame, marker, text,
 * decorations, overlay text, images, table. Tables call draw_page for captions and cells,
 * narrowing both the DC clip and job.shown around each cell and restoring both after. line_extents
 * collects the vertical bands an item's rows, images, captions and cells occupy.
 */
#include "layout/decorations.h"
#include "print/job.h"
#include "read/image.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace print {

namespace {

printer::Rect device_rect(const PrintJob& job, const gfx::Rect& r) {
    // Each edge is rounded on its own, so two rectangles sharing a layout edge meet on the same
    // device pixel.
    return {device_round(r.min.x, job.scale_x), device_round(r.min.y, job.scale_y), device_round(r.max.x, job.scale_x),
            device_round(r.max.y, job.scale_y)};
}

// Whether any of device pixels [left, right) × [top, bottom) shows: what shows, rounded to
// device pixels, is the clip itself.
bool shows(const PrintJob& job, const printer::Rect& r) {
    // Strict comparisons mean a zero-width or inverted rectangle never shows. With left = right =
    // 10, nothing is drawn.
    const printer::Rect clip = device_rect(job, job.shown);
    return std::max(r.left, clip.left) < std::min(r.right, clip.right) &&
           std::max(r.top, clip.top) < std::min(r.bottom, clip.bottom);
}

// Four edges one layout unit thick inside `r`: top, bottom, left, right.
void frame(PrintJob& job, printer::PrintDc& dc, const gfx::Rect& r, gfx::Color32 colour) {
    // The four strips overlap at the corners.
    fill_rect(job, dc, {r.min, {r.max.x, r.min.y + 1}}, colour);
    fill_rect(job, dc, {{r.min.x, r.max.y - 1}, r.max}, colour);
    fill_rect(job, dc, {r.min, {r.min.x + 1, r.max.y}}, colour);
    fill_rect(job, dc, {{r.max.x - 1, r.min.y}, r.max}, colour);
}

float snap_x(float v, float scale) {
    // Snaps to the 1/scale grid in double precision: v = 10.3 at scale 2 gives round(20.6) = 21,
    // then 10.5.
    return static_cast<float>(std::round(static_cast<double>(v) * scale) / scale);
}

void draw_image_box(PrintJob& job, printer::PrintDc& dc, const layout::ImageBox& box, gfx::Pos2 origin) {
    // Pictures sit on the device grid; the x scale serves y too, as for link dots.
    const gfx::Rect outer = box.rect.translate(origin.to_vec2());
    const float left = snap_x(outer.min.x, job.scale_x), top = snap_x(outer.min.y, job.scale_x);
    const layout::BorderRects parts = layout::border_rects(left, top + outer.height(), box.image_width,
                                                           box.image_height, box.border, box.border_colours);
    for (const layout::FilledRect& side : parts.sides) fill_rect(job, dc, side.rect, side.colour);

    printer::Rect d = device_rect(job, parts.inner);
    // Widening to one device pixel means even a tiny image box still reaches the device.
    if (d.right - d.left < 1) d.right = d.left + 1;
    if (d.bottom - d.top < 1) d.bottom = d.top + 1;
    if (!shows(job, d)) return;
    auto image = qr::read::image::decode_image(*job.document, box.image);
    // The division form checks that the buffer holds width × height RGBA pixels without
    // multiplying the sizes together.
    if (image && image->width != 0 && image->height != 0 &&
        image->pixels.size() / 4 / image->width >= image->height) {
        const std::size_t n = std::size_t{image->width} * image->height;
        std::vector<std::uint32_t> dib(n);
        // Alpha is dropped: a transparent pixel prints in its own colour.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = &image->pixels[i * 4];
            // The first three bytes are packed as 0x00RRGGBB for stretch_dibits.
            dib[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
        dc.stretch_dibits(d, static_cast<int>(image->width), static_cast<int>(image->height), dib.data());
        return;
    }
    // Reached when decoding fails or the pixel data is too short: a panel with a placeholder
    // border takes the image's place.
    fill_rect(job, dc, parts.inner, job.style.colours[layout::COLOUR_PANEL]);
    frame(job, dc, parts.inner, job.style.colours[layout::COLOUR_PLACEHOLDER_BORDER]);
}

void draw_table(PrintJob& job, printer::PrintDc& dc, const layout::LaidOutTable& t, gfx::Pos2 origin) {
    const gfx::Vec2 o = origin.to_vec2();
    // Captions are drawn before the table background and rules, at the table origin offset by each
    // caption's y.
    for (const layout::StackedItem& s : t.caption_items) draw_page(job, dc, origin.x, origin.y + s.y, s.item);
    if (t.background) fill_rect(job, dc, t.background->rect.translate(o), t.background->colour);
    for (const layout::TableRect& rule : t.rules)
        fill_rect(job, dc, rule.rect.translate(o), rule.has_colour ? rule.colour : job.style.text_colour());
    for (const layout::LaidOutCell& cell : t.cells) {
        if (cell.background) fill_rect(job, dc, cell.background->rect.translate(o), cell.background->colour);
        if (cell.paragraph_background)
            fill_rect(job, dc, cell.paragraph_background->rect.translate(o), cell.paragraph_background->colour);
        const gfx::Rect content = cell.content_box.translate(o);
        const printer::Rect clip = device_rect(job, content);
        // A cell wholly outside the shown area is skipped before any clip change, so no save or
        // restore happens for it.
        if (!shows(job, clip)) continue;
        // The DC state and job.shown are saved and restored in pairs, so clips of nested tables
        // narrow and then return to the enclosing cell's area.
        const int saved = dc.save_dc();
        dc.intersect_clip_rect(clip.left, clip.top, clip.right, clip.bottom);
        const gfx::Rect around = job.shown;
        job.shown = around.intersect(content);
        for (const layout::StackedItem& s : cell.items)
            draw_page(job, dc, content.min.x, content.min.y + s.y, s.item);
        job.shown = around;
        dc.restore_dc(saved);
    }
}

}  // namespace

// NaN maps to 0. 2147483520 is the largest float below 2^31, so larger values saturate instead of
// being cast out of range. -2^31 is exactly representable.
std::int32_t device_round(float v, float scale) {
    const float scaled = v * scale;
    if (std::isnan(scaled)) return 0;
    const float r = std::round(scaled);
    if (r > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

PrintJob::~PrintJob() { release_fonts(*this); }

void release_fonts(PrintJob& job) {
    // Clearing the map after deleting means a second call, such as the destructor's, finds nothing
    // left to delete.
    for (auto& [key, font] : job.fonts) gdi::delete_object(font);
    job.fonts.clear();
}

void fill_rect(PrintJob& job, printer::PrintDc& dc, const gfx::Rect& r, gfx::Color32 colour) {
    const printer::Rect d = device_rect(job, r);
    if (shows(job, d)) dc.fill_rect(d, colorref(colour));
}

// x and y are the item's top-left corner in layout units.
void draw_page(PrintJob& job, printer::PrintDc& dc, float x, float y, const layout::LaidOutItem& item) {
    const gfx::Vec2 at{x, y};
    const gfx::Color32 ink = job.style.text_colour();
    for (const layout::FilledRect& f : item.fills) fill_rect(job, dc, f.rect.translate(at), f.colour);
    if (item.background) fill_rect(job, dc, item.content_rect.translate(at), *item.background);
    if (item.framed) {
        const gfx::Rect r = item.content_rect.translate(at);
        fill_rect(job, dc, r, job.style.colours[layout::COLOUR_PANEL]);
        frame(job, dc, r, job.style.colours[layout::COLOUR_FRAME]);
    }
    if (item.marker_text)
        draw_text_runs(job, dc, *item.marker_text, x + item.marker_text_offset.x, y + item.marker_text_offset.y, ink,
                       true);
    if (item.marker_shape != layout::LaidOutItem::NO_MARKER) {
        // A marker colour of PLACEHOLDER means the text ink is used.
        const gfx::Color32 c = item.marker_colour == gfx::Color32::PLACEHOLDER ? ink : item.marker_colour;
        const gfx::Rect r = item.marker_rect.translate(at);
        if (item.marker_shape == layout::LaidOutItem::SQUARE)
            fill_rect(job, dc, r, c);
        else if (const printer::Rect d = device_rect(job, r); shows(job, d))
            dc.ellipse(d, colorref(c), colorref(c));
    }

    const gfx::Pos2 origin{x + item.text_offset.x, y + item.text_offset.y};
    if (item.text) draw_text_runs(job, dc, *item.text, origin.x, origin.y, ink, true);
    for (const layout::Decoration& d : item.decorations) {
        if (d.kind == layout::Decoration::PLAIN) {
            // At least one device pixel thick.
            const float half = std::max(d.thickness * job.scale_y, 1.0f) / job.scale_y * 0.5f;
            fill_rect(job, dc, {{origin.x + d.x0, origin.y + d.y0 - half}, {origin.x + d.x1, origin.y + d.y0 + half}},
                      d.colour);
        } else {
            // Non-plain decorations become dot rectangles already placed at origin, so they are
            // filled without a further offset.
            for (const layout::FilledRect& dot : layout::underline_rects(d, origin, job.scale_x, 0, false))
                fill_rect(job, dc, dot.rect, dot.colour);
        }
    }
    // Overlay text is drawn after the text and decorations, so it lies over them.
    if (item.overlay_text) draw_text_runs(job, dc, *item.overlay_text, origin.x + 0.6f, origin.y, ink, false);
    // Image boxes and the table are placed relative to the text origin, not the item's top-left
    // corner.
    for (const layout::ImageBox& box : item.image_boxes) draw_image_box(job, dc, box, origin);
    if (item.table) draw_table(job, dc, *item.table, origin);
}

}  // namespace print

namespace print {

void line_extents(const layout::LaidOutItem& item, float y, std::vector<Band>& out) {
    // Bands are appended; entries already in out are kept, and before marks where this item's own
    // bands begin.
    const std::size_t before = out.size();
    const float base = y + item.text_offset.y;
    if (item.text)
        for (const text::Row& row : item.text->rows) out.push_back({base + row.pos.y, base + row.pos.y + row.size.y});
    for (const layout::ImageBox& box : item.image_boxes) out.push_back({base + box.rect.min.y, base + box.rect.max.y});
    if (item.table) {
        // Captions recurse with their own offset, so their rows and images give separate bands.
        for (const layout::StackedItem& s : item.table->caption_items) line_extents(s.item, base + s.y, out);
        for (const layout::LaidOutCell& cell : item.table->cells)
            out.push_back({base + cell.cell_box.min.y, base + cell.cell_box.max.y});
    }
    // An item with no rows, images or table but a positive height still gives one band covering
    // all of it.
    if (out.size() == before && item.height > 0) out.push_back({y, y + item.height});
}

}  // namespace print
