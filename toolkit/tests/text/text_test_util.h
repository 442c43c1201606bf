// Shared helpers of the text tests: reading galleys back as text, comparing them, and a
// software painter that writes a galley to PNG so a person can look at what was laid out.
#pragma once

#include "text/fonts.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace text_test {

// Encodes one code point as UTF-8 by its range: one byte below 0x80, two below 0x800, three below
// 0x10000, four above. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
// 0xA9.
inline std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) s += static_cast<char>(c);
    else if (c < 0x800) { s += static_cast<char>(0xC0 | (c >> 6)); s += static_cast<char>(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12)); s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18)); s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

inline std::string row_text(const text::Row& row) {
    std::string s;
    // Glyph characters are appended in row order, so the string follows the glyphs as laid out,
    // one code point per glyph.
    for (const auto& g : row.glyphs) s += utf8(g.chr);
    return s;
}

// Rows joined by "|"; a row that consumed a newline ends with "\n".
inline std::string rows_text(const text::Galley& g) {
    std::string s;
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        // The separator goes before every row except the first, so a single row gives no "|" and
        // an empty galley gives "".
        if (i) s += "|";
        s += row_text(g.rows[i]);
        if (g.rows[i].ends_with_newline) s += "\n";
    }
    return s;
}

// The text the glyphs stand for, newlines put back; the overflow glyph of an elided galley left out.
inline std::string glyph_text(const text::Galley& g) {
    std::string s;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const auto& row = g.rows[r];
        std::size_t n = row.glyphs.size();
        // Only the last glyph of the last row is dropped, and only when the galley is elided and
        // the job sets an overflow character. That glyph is taken to be the overflow mark.
        if (g.elided && r + 1 == g.rows.size() && n > 0 && g.job->wrap.overflow_character) --n;
        for (std::size_t k = 0; k < n; ++k) s += utf8(row.glyphs[k].chr);
        if (row.ends_with_newline) s += "\n";
    }
    return s;
}

inline bool same_glyph(const text::Glyph& a, const text::Glyph& b) {
    // Floats are compared exactly, so two layouts match only when every position and metric is
    // bit-for-bit the same.
    return a.chr == b.chr && a.pos == b.pos && a.advance_width == b.advance_width && a.line_height == b.line_height &&
           a.font_ascent == b.font_ascent && a.font_height == b.font_height && a.section_index == b.section_index &&
           a.first_vertex == b.first_vertex && a.key == b.key;
}

inline bool same_galley(const text::Galley& a, const text::Galley& b) {
    // Galley-wide fields are checked before any row, and the first difference returns false
    // without looking further.
    if (a.rows.size() != b.rows.size() || a.elided != b.elided || !(a.rect == b.rect) || !(a.mesh_bounds == b.mesh_bounds) ||
        a.pixels_per_point != b.pixels_per_point)
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const auto& x = a.rows[r];
        const auto& y = b.rows[r];
        if (!(x.pos == y.pos) || !(x.size == y.size) || x.ends_with_newline != y.ends_with_newline ||
            !(x.visuals == y.visuals) || x.glyphs.size() != y.glyphs.size())
            return false;
        for (std::size_t k = 0; k < x.glyphs.size(); ++k)
            if (!same_glyph(x.glyphs[k], y.glyphs[k])) return false;
    }
    return true;
}

// Paints the galley's row meshes on white with the atlas, `scale` device pixels per point,
// the placeholder colour shown black. Returns straight RGBA rows from the top.
inline gfx::ColorImage paint(const text::Galley& g, const gfx::ColorImage& atlas, std::uint32_t atlas_w,
                             std::uint32_t atlas_h, float scale, float margin = 4) {
    // The layout rect is joined with the mesh bounds so that ink hanging outside the rect, such as
    // italic overhang, still lands inside the picture.
    gfx::Rect b = g.rect.union_with(g.mesh_bounds);
    gfx::ColorImage img;
    // For example, a box 100 points wide with margin 4 at scale 2 gives ceil((100+8)*2) = 216
    // pixels.
    img.width = static_cast<std::uint32_t>(std::ceil((b.width() + 2 * margin) * scale));
    img.height = static_cast<std::uint32_t>(std::ceil((b.height() + 2 * margin) * scale));
    // Colour is accumulated as float RGB in 0..1 and starts at 1.0 everywhere, which is the white
    // background.
    std::vector<float> px(static_cast<std::size_t>(img.width) * img.height * 3, 1.0f);
    // Nearest texel, with the UV clamped to the given atlas size. A row at or past the image's
    // real height reads as fully transparent, so nothing is drawn there.
    auto texel = [&](float u, float v, float out[4]) {
        auto x = std::clamp<long>(static_cast<long>(u * atlas_w), 0, static_cast<long>(atlas_w) - 1);
        auto y = std::clamp<long>(static_cast<long>(v * atlas_h), 0, static_cast<long>(atlas_h) - 1);
        if (static_cast<std::uint32_t>(y) >= atlas.height) { out[0] = out[1] = out[2] = out[3] = 0; return; }
        const std::uint8_t* t = &atlas.rgba[(static_cast<std::size_t>(y) * atlas.width + static_cast<std::size_t>(x)) * 4];
        for (int i = 0; i < 4; ++i) out[i] = t[i] / 255.0f;
    };
    for (const auto& row : g.rows) {
        const auto& m = row.visuals.mesh;
        // Indices are taken three at a time. Any one or two left over at the end form no triangle
        // and are skipped.
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const gfx::Vertex* v[3] = {&m.vertices[m.indices[t]], &m.vertices[m.indices[t + 1]], &m.vertices[m.indices[t + 2]]};
            float sx[3], sy[3];
            for (int i = 0; i < 3; ++i) {
                // Mesh positions are relative to their row, so the row position is added before
                // moving to the box origin plus the margin and scaling to pixels.
                sx[i] = (v[i]->pos.x + row.pos.x - b.min.x + margin) * scale;
                sy[i] = (v[i]->pos.y + row.pos.y - b.min.y + margin) * scale;
            }
            // Twice the signed area. Dividing each weight by it makes the weights positive inside
            // the triangle whichever way it winds, and a zero-area triangle would divide by zero,
            // so it is skipped.
            float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
            if (area == 0) continue;
            // The scan covers only the triangle's bounding box clipped to the image, so no write
            // can fall outside px.
            long x0 = std::max(0L, static_cast<long>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
            long x1 = std::min(static_cast<long>(img.width), static_cast<long>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
            long y0 = std::max(0L, static_cast<long>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
            long y1 = std::min(static_cast<long>(img.height), static_cast<long>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
            for (long y = y0; y < y1; ++y) {
                for (long x = x0; x < x1; ++x) {
                    // Each pixel is sampled at its centre, so a triangle edge on a pixel boundary
                    // fills only one side.
                    float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                    float w0 = ((sx[1] - cx) * (sy[2] - cy) - (sx[2] - cx) * (sy[1] - cy)) / area;
                    float w1 = ((sx[2] - cx) * (sy[0] - cy) - (sx[0] - cx) * (sy[2] - cy)) / area;
                    // Because the three weights sum to 1, the third comes from the other two, and
                    // a negative one means the centre is outside.
                    float w2 = 1 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
                    float vv = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
                    float tex[4];
                    texel(u, vv, tex);
                    // Colour comes from the first vertex alone, so every triangle is painted flat.
                    gfx::Color32 c = v[0]->color == gfx::Color32::PLACEHOLDER ? gfx::Color32::BLACK : v[0]->color;
                    float a = c.a / 255.0f * tex[3];
                    float* d = &px[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 3];
                    float src[3] = {c.r / 255.0f * tex[0], c.g / 255.0f * tex[1], c.b / 255.0f * tex[2]};
                    // The texture alpha scales the source. The destination keeps 1 minus the
                    // colour alpha times that coverage, so where the atlas alpha is 0 the pixel is
                    // unchanged.
                    for (int i = 0; i < 3; ++i) d[i] = src[i] * tex[3] + d[i] * (1 - a);
                }
            }
        }
    }
    img.rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(img.width) * img.height; ++i) {
        // Each channel is clamped to 0..1, then rounded to 0..255, and alpha is always opaque.
        for (int c = 0; c < 3; ++c) img.rgba[i * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i * 3 + c], 0.0f, 1.0f) * 255));
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

inline bool write_png(const std::string& path, const gfx::ColorImage& img) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = img.width;
    pi.height = img.height;
    pi.format = PNG_FORMAT_RGBA;
    // Rows are tightly packed (stride 0) with no colour map. The result is true only when libpng
    // reports success.
    return png_image_write_to_file(&pi, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

// Lays out nothing itself: paints a galley with the fonts' current atlas and writes it.
inline gfx::ColorImage galley_to_png(const text::Fonts& fonts, const text::Galley& g, const std::string& path, float scale = 1.0f) {
    // The atlas is read inside with_atlas, so painting sees the atlas as it is at this call.
    gfx::ColorImage img = fonts.with_atlas([&](const text::FontAtlas& a) { return paint(g, a.image(), a.width(), a.height(), scale); });
    write_png(path, img);
    return img;
}

}  // namespace text_test
