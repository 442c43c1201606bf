// Test-only painter of laid-out items, so a person can look at what item layout made: block
// fills, backgrounds, laid-out text from the glyph atlas, underlines (link underlines dotted),
// image boxes as grey boxes in their frames, list bullets, the label frame, link areas tinted, and
// tables with their backgrounds, rules, cells and captions, recursively. Straight software
// rasterising into an RGB picture; one point is `scale` picture pixels.
#pragma once

#include "layout/decorations.h"
#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "text/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures {

// Paints laid-out items into a float RGB buffer; item() calls table(), and table() calls item()
// again for every cell and caption item. Each draw blends over what is already there, so the order
// of calls decides what ends up on top.
class ItemCanvas {
public:
    // Each side is rounded up to whole pixels and is at least 1 pixel. For example, width 10.2 at
    // scale 2 gives ceil(20.4) = 21 pixels.
    ItemCanvas(float width, float height, float scale, gfx::Color32 background)
        : w_(std::max(1, static_cast<int>(std::ceil(width * scale)))),
          h_(std::max(1, static_cast<int>(std::ceil(height * scale)))),
          scale_(scale),
          px_(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 3) {
        // The background is written opaque: its alpha is ignored, and every channel is stored as
        // 0..1.
        for (std::size_t i = 0; i < px_.size(); i += 3) {
            px_[i] = background.r / 255.0f;
            px_[i + 1] = background.g / 255.0f;
            px_[i + 2] = background.b / 255.0f;
        }
    }

    // A rectangle in points, blended by the colour's (premultiplied) alpha.
    void fill(const gfx::Rect& r, gfx::Color32 c) {
        // Edges are rounded to the nearest pixel and clipped to the canvas. A rectangle less than
        // about half a pixel across, or one with min past max, leaves the loop empty and draws
        // nothing.
        const int x0 = std::max(0, static_cast<int>(std::lround(r.min.x * scale_)));
        const int x1 = std::min(w_, static_cast<int>(std::lround(r.max.x * scale_)));
        const int y0 = std::max(0, static_cast<int>(std::lround(r.min.y * scale_)));
        const int y1 = std::min(h_, static_cast<int>(std::lround(r.max.y * scale_)));
        // The colour channels are not multiplied by a here, because they are already
        // premultiplied. For example, {40, 40, 0, 40} adds 40/255 to red and green and keeps
        // 215/255 of the pixel beneath.
        const float a = c.a / 255.0f;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) blend(x, y, {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f}, a);
    }

    // A disc filling `r`.
    void disc(const gfx::Rect& r, gfx::Color32 c) {
        // The centre and radius are in pixels. The radius is half the shorter side, so a
        // non-square rectangle gets a circle centred in it.
        const float cx = (r.min.x + r.max.x) / 2 * scale_, cy = (r.min.y + r.max.y) / 2 * scale_;
        const float rad = std::min(r.width(), r.height()) / 2 * scale_;
        // Scans the bounding square plus a one-pixel margin and keeps each pixel whose centre lies
        // within the radius. Those pixels are blended at full strength, so the colour's alpha is
        // ignored.
        for (int y = std::max(0, int(cy - rad - 1)); y < std::min(h_, int(cy + rad + 1)); ++y)
            for (int x = std::max(0, int(cx - rad - 1)); x < std::min(w_, int(cx + rad + 1)); ++x)
                if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= rad) blend(x, y, rgb(c), 1);
    }

    void outline(const gfx::Rect& r, gfx::Color32 c) {
        // One pixel thick (1/scale_ points), drawn inside r as top, bottom, left and right strips.
        // The strips overlap at the corners, so a translucent colour blends twice there.
        const float t = 1 / scale_;
        fill({r.min, {r.max.x, r.min.y + t}}, c);
        fill({{r.min.x, r.max.y - t}, r.max}, c);
        fill({r.min, {r.min.x + t, r.max.y}}, c);
        fill({{r.max.x - t, r.min.y}, r.max}, c);
    }

    // A laid-out text block with its origin at `at`, glyphs from the fonts' atlas.
    void galley(const text::Galley& g, gfx::Vec2 at, const text::Fonts& fonts) {
        fonts.with_atlas([&](const text::FontAtlas& atlas) {
            const gfx::ColorImage& tex = atlas.image();
            for (const text::Row& row : g.rows) {
                const gfx::Mesh& m = row.visuals.mesh;
                // Every three indices make one triangle. If fewer than three indices remain at the
                // end, they are skipped.
                for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
                    const gfx::Vertex* v[3] = {&m.vertices[m.indices[t]], &m.vertices[m.indices[t + 1]],
                                               &m.vertices[m.indices[t + 2]]};
                    // Vertex positions are relative to the row, so the row's position and `at` are
                    // added before rasterising.
                    triangle(v, {at.x + row.pos.x, at.y + row.pos.y}, tex, atlas.width(), atlas.height());
                }
            }
            return 0;
        });
    }

    // One laid-out item with its top-left corner at `at`.
    void item(const layout::LaidOutItem& it, gfx::Vec2 at, const text::Fonts& fonts, const layout::PageStyle& style) {
        // Backgrounds and fills go down first, and the frame goes last, so text, images and
        // decorations sit between them.
        if (it.background) fill(it.content_rect.translate(at), *it.background);
        for (const layout::FilledRect& f : it.fills) fill(f.rect.translate(at), f.colour);
        // Table, links, images, text and decorations are placed relative to the text offset.
        // Backgrounds, markers and the frame are placed relative to `at`.
        const gfx::Vec2 origin = at + it.text_offset;
        if (it.table) table(*it.table, origin, fonts, style);
        for (const layout::LinkArea& a : it.link_areas)
            fill(gfx::Rect{{a.min_x, a.min_y}, {a.max_x, a.max_y}}.translate(origin), {40, 40, 0, 40});
        for (const layout::ImageBox& b : it.image_boxes) {
            const gfx::Rect r = b.rect.translate(origin);
            // The box is already translated, so the rectangles border_rects returns are filled as
            // they stand.
            const layout::BorderRects sides = layout::border_rects(r.min.x, r.max.y, b.image_width, b.image_height,
                                                                   b.border, b.border_colours);
            // Stands in for the picture: a flat grey inner area under the border sides.
            fill(sides.inner, {170, 170, 170, 255});
            for (const layout::FilledRect& s : sides.sides) fill(s.rect, s.colour);
        }
        if (it.text) galley(*it.text, origin, fonts);
        // The overlay text is painted a second time, 0.6 point to the right of origin.
        if (it.overlay_text) galley(*it.overlay_text, origin + gfx::Vec2{0.6f, 0}, fonts);
        for (const layout::Decoration& d : it.decorations) {
            if (d.kind == layout::Decoration::PLAIN) {
                // A plain decoration is a band of `thickness` centred on y0, running from x0 to
                // x1.
                fill({{origin.x + d.x0, origin.y + d.y0 - d.thickness / 2}, {origin.x + d.x1, origin.y + d.y0 + d.thickness / 2}},
                     d.colour);
            } else {
                // Other decoration kinds are split into rectangles at the canvas scale, already in
                // absolute points.
                for (const layout::FilledRect& f :
                     layout::underline_rects(d, {origin.x, origin.y}, scale_, 0, false))
                    fill(f.rect, f.colour);
            }
        }
        // Only the DISC marker shape is drawn as a shape; text markers come from marker_text.
        if (it.marker_shape == layout::LaidOutItem::DISC) disc(it.marker_rect.translate(at), it.marker_colour);
        if (it.marker_text) galley(*it.marker_text, at + it.marker_text_offset, fonts);
        if (it.framed) outline(it.content_rect.translate(at), style.colours[layout::COLOUR_SECONDARY_TEXT]);
    }

    void table(const layout::LaidOutTable& t, gfx::Vec2 at, const text::Fonts& fonts, const layout::PageStyle& style) {
        // The table background and all cell backgrounds are painted before the rules, and the cell
        // contents after, so rules are never hidden by a background.
        if (t.background) fill(t.background->rect.translate(at), t.background->colour);
        for (const layout::LaidOutCell& c : t.cells) {
            if (c.background) fill(c.background->rect.translate(at), c.background->colour);
            if (c.paragraph_background) fill(c.paragraph_background->rect.translate(at), c.paragraph_background->colour);
        }
        // A rule without a colour of its own takes the page's text colour.
        for (const layout::TableRect& r : t.rules) fill(r.rect.translate(at), r.has_colour ? r.colour : style.text_colour());
        for (const layout::LaidOutCell& c : t.cells)
            for (const layout::StackedItem& s : c.items)
                item(s.item, at + gfx::Vec2{c.content_box.min.x, c.content_box.min.y + s.y}, fonts, style);
        // Captions start at x 0 of the table.
        for (const layout::StackedItem& s : t.caption_items) item(s.item, at + gfx::Vec2{0, s.y}, fonts, style);
    }

    // Straight RGBA rows from the top.
    gfx::ColorImage image() const {
        gfx::ColorImage img;
        img.width = static_cast<std::uint32_t>(w_);
        img.height = static_cast<std::uint32_t>(h_);
        img.rgba.resize(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4);
        for (std::size_t i = 0; i < static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_); ++i) {
            for (int k = 0; k < 3; ++k)
                img.rgba[i * 4 + k] = static_cast<std::uint8_t>(std::lround(std::clamp(px_[i * 3 + k], 0.0f, 1.0f) * 255));
            img.rgba[i * 4 + 3] = 255;
        }
        return img;
    }

private:
    struct Rgb {
        float r, g, b;
    };
    static Rgb rgb(gfx::Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f}; }

    // Premultiplied source over the picture.
    void blend(int x, int y, Rgb src, float a) {
        float* d = &px_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)) * 3];
        d[0] = src.r + d[0] * (1 - a);
        d[1] = src.g + d[1] * (1 - a);
        d[2] = src.b + d[2] * (1 - a);
    }

    void triangle(const gfx::Vertex* const v[3], gfx::Vec2 at, const gfx::ColorImage& tex, std::uint32_t tw,
                  std::uint32_t th) {
        float sx[3], sy[3];
        for (int i = 0; i < 3; ++i) {
            sx[i] = (v[i]->pos.x + at.x) * scale_;
            sy[i] = (v[i]->pos.y + at.y) * scale_;
        }
        // Twice the signed area. When it is zero the triangle is degenerate and is skipped. The
        // weights are divided by it, so both windings work.
        const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (area == 0) return;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        const int x1 = std::min(w_, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        const int y1 = std::min(h_, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                // Barycentric weights at the pixel centre. The pixel is drawn only when all three
                // are non-negative, that is, inside the triangle or on an edge.
                const float w0 = ((sx[1] - cx) * (sy[2] - cy) - (sx[2] - cx) * (sy[1] - cy)) / area;
                const float w1 = ((sx[2] - cx) * (sy[0] - cy) - (sx[0] - cx) * (sy[2] - cy)) / area;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
                const float vv = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
                // Nearest texel, clamped to the atlas size. The next line also guards against an
                // image smaller than the stated atlas size.
                const auto tx = std::clamp<long>(static_cast<long>(u * static_cast<float>(tw)), 0, long(tw) - 1);
                const auto ty = std::clamp<long>(static_cast<long>(vv * static_cast<float>(th)), 0, long(th) - 1);
                if (static_cast<std::uint32_t>(ty) >= tex.height || static_cast<std::uint32_t>(tx) >= tex.width) continue;
                const std::uint8_t* t = &tex.rgba[(static_cast<std::size_t>(ty) * tex.width + static_cast<std::size_t>(tx)) * 4];
                // The colour comes from the first vertex alone, and PLACEHOLDER is drawn as black.
                const gfx::Color32 c = v[0]->color == gfx::Color32::PLACEHOLDER ? gfx::Color32::BLACK : v[0]->color;
                // Coverage is the vertex alpha times the texel alpha, and the colour is scaled by
                // the texel alpha to match. For example, black with texel alpha 128 halves the
                // pixel beneath.
                const float a = c.a / 255.0f * t[3] / 255.0f;
                blend(x, y, {c.r / 255.0f * t[0] / 255.0f * t[3] / 255.0f, c.g / 255.0f * t[1] / 255.0f * t[3] / 255.0f,
                             c.b / 255.0f * t[2] / 255.0f * t[3] / 255.0f},
                      a);
            }
        }
    }

    // The size in pixels. px_ holds rows from the top, with 3 floats per pixel.
    int w_, h_;
    float scale_;
    std::vector<float> px_;
};

}  // namespace fixtures
