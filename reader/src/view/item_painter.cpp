/*
 * Paints one laid-out item in layers, back to front. The layers are block fills, the background,
 * the frame and the list marker. Then come the highlights (under the text when ClearType is off),
 * the text, the underlines and the overlay text. Next are the highlights when ClearType is on,
 * then the image boxes, and last the table. A table paints its caption and cell items by calling
 * `paint_item` again with no highlights, and clips each cell to its content box. The item's hits
 * and selection are then painted once over the whole table. Image boxes, tables, table rules and
 * cells are skipped when they miss the painter's clip.
 */
#include "view/item_painter.h"

#include "images/item_rects.h"
#include "layout/decorations.h"
#include "layout/units.h"
#include "text/fonts.h"
#include "view/textures.h"

#include <array>
#include <vector>

namespace view {

namespace {

// Inclusive on every side: a box that only touches the clip still counts.
bool meets(const gfx::Rect& r, const gfx::Rect& clip) {
    // Inclusive on every side: a box that only touches the clip still counts.
    return r.min.x <= clip.max.x && r.max.x >= clip.min.x && r.min.y <= clip.max.y && r.max.y >= clip.min.y;
}

// Rounds each edge to the device pixel grid on its own, so the size can change by up to a pixel.
gfx::Rect snapped(const gfx::Rect& r, float ppp) {
    return {{layout::round_px(r.min.x, ppp), layout::round_px(r.min.y, ppp)},
            {layout::round_px(r.max.x, ppp), layout::round_px(r.max.y, ppp)}};
}

// A link underline's dots (over its solid line) as one untextured mesh.
void paint_dotted(ui::Context& ctx, const ui::Painter& painter, const layout::Decoration& d, gfx::Pos2 origin,
                  float dot_origin, bool solid) {
    // The page-wide dot origin and the solid flag are passed on, and the rectangle geometry comes
    // back from `underline_rects`.
    const std::vector<layout::FilledRect> rects =
        layout::underline_rects(d, origin, painter.pixels_per_point(), dot_origin, solid);
    // With no rectangles, no mesh is sent to the painter.
    if (rects.empty()) return;
    // Every vertex samples the font atlas's white texel, so the mesh shows the vertex colours
    // unchanged.
    const gfx::Pos2 white = ctx.text().fonts->with_atlas([](const text::FontAtlas& a) { return a.white_uv(); });
    gfx::Mesh mesh;
    mesh.vertices.reserve(rects.size() * 4);
    mesh.indices.reserve(rects.size() * 6);
    for (const layout::FilledRect& f : rects) {
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        const gfx::Rect& r = f.rect;
        mesh.vertices.push_back({r.min, white, f.colour});
        mesh.vertices.push_back({{r.max.x, r.min.y}, white, f.colour});
        mesh.vertices.push_back({{r.min.x, r.max.y}, white, f.colour});
        mesh.vertices.push_back({r.max, white, f.colour});
        // Two triangles per rectangle, over the corners in the order top-left, top-right,
        // bottom-left, bottom-right.
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
    painter.mesh(mesh);
}

// Image boxes sit on whole device pixels, so their edges stay sharp at any scroll offset.
void paint_image_box(ui::Context& ctx, const ui::Painter& painter, const layout::ImageBox& box, gfx::Pos2 origin,
                     const layout::PageStyle& style, const ItemImages& images) {
    const float ppp = painter.pixels_per_point();
    const gfx::Rect outer = box.rect.translate(origin.to_vec2());
    // Only the top-left corner is rounded, and the whole box moves with it. This keeps its size,
    // unlike `snapped`.
    const gfx::Pos2 corner{layout::round_px(outer.min.x, ppp), layout::round_px(outer.min.y, ppp)};
    const gfx::Rect placed = outer.translate(corner - outer.min);
    // The border parts are built from the placed box's left and bottom edges.
    const layout::BorderRects parts = layout::border_rects(placed.min.x, placed.max.y, box.image_width,
                                                           box.image_height, box.border, box.border_colours);
    // Visibility is tested on the union of the box, the image area and every border side.
    gfx::Rect all = placed.union_with(parts.inner);
    for (const layout::FilledRect& side : parts.sides) all = all.union_with(side.rect);
    if (!meets(all, painter.clip_rect())) return;
    for (const layout::FilledRect& side : parts.sides) painter.rect_filled(snapped(side.rect, ppp), {}, side.colour);
    // The image is painted only after the clip test has passed.
    paint_image(ctx, painter, parts.inner, box.image, images.document, images.cache, style);
}

void paint_table(ui::Context& ctx, const ui::Painter& painter, const layout::LaidOutTable& t, gfx::Pos2 origin,
                 const layout::PageStyle& style, const ItemImages& images, float dot_origin) {
    // Highlights are the holder's: painted once over the whole table.
    const Highlights none;
    const gfx::Vec2 o = origin.to_vec2();
    for (const layout::StackedItem& s : t.caption_items)
        paint_item(ctx, painter, {origin.x, origin.y + s.y}, s.item, style, images, none, dot_origin);
    const gfx::Rect clip = painter.clip_rect();
    // The table's extent is `t.width` × `t.height` from its origin; if that misses the clip,
    // nothing else of the table is painted.
    if (!meets(gfx::Rect{{0, 0}, {t.width, t.height}}.translate(o), clip)) return;
    if (t.background) painter.rect_filled(t.background->rect.translate(o), {}, t.background->colour);
    for (const layout::TableRect& rule : t.rules) {
        const gfx::Rect r = rule.rect.translate(o);
        // A rule without its own colour takes the text colour.
        if (meets(r, clip)) painter.rect_filled(r, {}, rule.has_colour ? rule.colour : style.text_colour());
    }
    for (const layout::LaidOutCell& cell : t.cells) {
        // A cell is skipped when its cell box misses the clip, along with its backgrounds and
        // items.
        if (!meets(cell.cell_box.translate(o), clip)) continue;
        if (cell.background) painter.rect_filled(cell.background->rect.translate(o), {}, cell.background->colour);
        if (cell.paragraph_background)
            painter.rect_filled(cell.paragraph_background->rect.translate(o), {}, cell.paragraph_background->colour);
        const gfx::Rect content = cell.content_box.translate(o);
        // A cell's items are clipped to its content box, so they cannot spill into the next cell.
        const ui::Painter inside = painter.with_clip_rect(content);
        for (const layout::StackedItem& s : cell.items)
            paint_item(ctx, inside, {content.min.x, content.min.y + s.y}, s.item, style, images, none, dot_origin);
    }
}

}  // namespace

void paint_item(ui::Context& ctx, const ui::Painter& painter, gfx::Pos2 position, const layout::LaidOutItem& item,
                const layout::PageStyle& style, const ItemImages& images, const Highlights& marks, float dot_origin) {
    const gfx::Vec2 at = position.to_vec2();
    const gfx::Color32 ink = style.text_colour();
    // This flag decides whether hit boxes go under the glyphs or over them.
    const bool cleartype = style.layout_key.cleartype_on;

    for (const layout::FilledRect& f : item.fills) painter.rect_filled(f.rect.translate(at), {}, f.colour);
    if (item.background) painter.rect_filled(item.content_rect.translate(at), {}, *item.background);
    if (item.framed) {
        const gfx::Rect r = item.content_rect.translate(at);
        const gfx::CornerRadius corners = gfx::CornerRadius::same(6);
        painter.rect_filled(r, corners, style.colours[layout::COLOUR_PANEL]);
        painter.rect_stroke(r, corners, {1, style.colours[layout::COLOUR_FRAME]}, ui::StrokeKind::Inside);
    }
    // The marker text is placed from the item's position, not from the text origin.
    if (item.marker_text) painter.galley(position + item.marker_text_offset, item.marker_text, ink);
    if (item.marker_shape != layout::LaidOutItem::NO_MARKER) {
        const gfx::Rect r = item.marker_rect.translate(at);
        // The placeholder colour stands for the item's ink colour.
        const gfx::Color32 c = item.marker_colour == gfx::Color32::PLACEHOLDER ? ink : item.marker_colour;
        if (item.marker_shape == layout::LaidOutItem::SQUARE) {
            painter.rect_filled(r, {}, c);
        } else {
            // Any marker other than a square is an ellipse that fills its rectangle.
            painter.ellipse_filled(ui::center(r), {r.width() / 2, r.height() / 2}, c);
        }
    }

    // The text, its underlines, the overlay text and the image boxes are all placed from this
    // origin.
    const gfx::Pos2 origin = position + item.text_offset;
    // ClearType glyphs are opaque cells: hits under them would not show, so they go over, paler.
    if (item.text) {
        if (!cleartype) paint_range(painter, origin, *item.text, item.glyph_ranges, style, marks, HITS_UNDER_TEXT);
        painter.galley(origin, item.text, ink);
    }
    for (const layout::Decoration& d : item.decorations) {
        if (d.kind == layout::Decoration::PLAIN) {
            painter.line_segment(origin + gfx::Vec2{d.x0, d.y0}, origin + gfx::Vec2{d.x1, d.y1}, {d.thickness, d.colour});
        } else {
            // The ClearType flag is passed as `solid` to the dotted underline.
            paint_dotted(ctx, painter, d, origin, dot_origin, cleartype);
        }
    }
    // The overlay copy of the text is drawn 0.6 points to the right of the main text.
    if (item.overlay_text) painter.galley(origin + gfx::Vec2{0.6f, 0}, item.overlay_text, ink);
    if (item.text && cleartype) paint_range(painter, origin, *item.text, item.glyph_ranges, style, marks, HITS_OVER_TEXT);

    for (const layout::ImageBox& box : item.image_boxes) paint_image_box(ctx, painter, box, origin, style, images);

    // Everything below applies to tables only.
    if (!item.table) return;
    paint_table(ctx, painter, *item.table, origin, style, images, dot_origin);
    std::vector<layout::HighlightRect> rects;
    if (!marks.hits.empty()) {
        // `range_rects` returns screen coordinates, so the highlights are painted with a zero
        // origin.
        images::range_rects(position, item, marks.hits, rects);
        // The table's cells are already painted, so the hits go over them at the paler over-text
        // strength.
        paint_highlight(painter, {0, 0}, rects, marks.hits, marks.current_hit, style, HITS_OVER_TEXT);
    }
    if (marks.selection) {
        const std::array<layout::TextRange, 1> one{*marks.selection};
        // The vector is reused and emptied first, so no hit rectangle gets tinted as part of the
        // selection.
        rects.clear();
        images::range_rects(position, item, one, rects);
        paint_tint(painter, {0, 0}, rects, style);
    }
}

}  // namespace view
