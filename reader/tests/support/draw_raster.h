// Paints a headless frame's draw data into an image the way the OpenGL renderer would
// (textured triangles from the glyph atlas, straight-alpha blending, clip rectangles),
// so window pieces drawn without a window can be written to PNG and looked at.
#pragma once

#include "shell/png.h"
#include "text/fonts.h"
#include "ui/geom.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fixtures {

namespace raster_detail {

// Colour channels held as floats from 0 to 1, so vertex colours and atlas texels can be multiplied
// and blended without byte rounding.
struct Rgba {
    float r, g, b, a;
};

// The packed colour has red in the lowest byte and alpha in the highest, so 0xFF0000FF unpacks to
// r = 1, g = 0, b = 0, a = 1.
inline Rgba unpack(ImU32 c) {
    return {float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float((c >> 16) & 0xFF) / 255, float(c >> 24) / 255};
}

// Twice the signed area of the triangle a, b, p: zero when p lies on the line ab, with opposite
// signs on either side. The inside test and the barycentric weights below both use it.
inline float edge(ImVec2 a, ImVec2 b, float px, float py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); }

// Pixels on an edge shared by two triangles belong to exactly one of them.
inline bool owns_edge(ImVec2 a, ImVec2 b) { return (b.y - a.y) < 0 || ((b.y - a.y) == 0 && (b.x - a.x) > 0); }

}  // namespace raster_detail

// The frame's draw data over `area` (points, one pixel per point) on an opaque background.
inline gfx::ColorImage rasterize(const ImDrawData& data, const text::Fonts& fonts, gfx::Rect area,
                                 gfx::Color32 background = gfx::Color32::WHITE) {
    using namespace raster_detail;
    // Pixel size is the area rounded, with at least one pixel; a 99.6 × 0.2 area gives 100 × 1.
    const int w = std::max(1, int(std::lround(area.width()))), h = std::max(1, int(std::lround(area.height())));
    // Only RGB is kept per pixel, as floats, because the background is opaque and each blend only
    // needs the destination colour.
    std::vector<float> px(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); i += 3) {
        px[i] = background.r / 255.0f;
        px[i + 1] = background.g / 255.0f;
        px[i + 2] = background.b / 255.0f;
    }
    // All drawing happens inside the atlas callback, so the atlas image can be read for each
    // pixel's texel lookup.
    fonts.with_atlas([&](const text::FontAtlas& atlas) {
        const gfx::ColorImage& tex = atlas.image();
        const auto texel = [&](float u, float v) -> Rgba {
            // Nearest-texel sampling with no filtering; out-of-range UVs are clamped to the atlas
            // edge.
            const int x = std::clamp(int(u * float(atlas.width())), 0, int(atlas.width()) - 1);
            const int y = std::clamp(int(v * float(atlas.height())), 0, int(atlas.height()) - 1);
            // Where the atlas's stated size is larger than its image, the texel reads as fully
            // transparent, so nothing is painted.
            if (y >= int(tex.height) || x >= int(tex.width)) return {0, 0, 0, 0};
            const std::uint8_t* p = &tex.rgba[(std::size_t(y) * tex.width + x) * 4];
            return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        };
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                // Commands with a user callback draw no triangles of their own, so they are
                // skipped.
                if (cmd.UserCallback != nullptr) continue;
                // The scissor is the command's clip rectangle (z, w being its right and bottom)
                // intersected with the area.
                const float cx0 = std::max(cmd.ClipRect.x, area.min.x), cy0 = std::max(cmd.ClipRect.y, area.min.y);
                const float cx1 = std::min(cmd.ClipRect.z, area.max.x), cy1 = std::min(cmd.ClipRect.w, area.max.y);
                // Indices are read three at a time; a trailing incomplete triple is ignored.
                for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3) {
                    ImDrawVert v[3];
                    for (int k = 0; k < 3; ++k) v[k] = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + t + k)])];
                    // Degenerate triangles are dropped. Clockwise ones are flipped so that the
                    // inside test below only has to check for positive edge values.
                    float area2 = edge(v[0].pos, v[1].pos, v[2].pos.x, v[2].pos.y);
                    if (area2 == 0) continue;
                    if (area2 < 0) {
                        std::swap(v[1], v[2]);
                        area2 = -area2;
                    }
                    const float minx = std::max(cx0, std::min({v[0].pos.x, v[1].pos.x, v[2].pos.x}));
                    const float maxx = std::min(cx1, std::max({v[0].pos.x, v[1].pos.x, v[2].pos.x}));
                    const float miny = std::max(cy0, std::min({v[0].pos.y, v[1].pos.y, v[2].pos.y}));
                    const float maxy = std::min(cy1, std::max({v[0].pos.y, v[1].pos.y, v[2].pos.y}));
                    const Rgba c[3] = {unpack(v[0].col), unpack(v[1].col), unpack(v[2].col)};
                    // Loops run in area-relative pixels over the clipped bounding box, floor to
                    // ceil, so partly covered pixels are tested; the next line discards any
                    // outside the image.
                    for (int y = int(std::floor(miny - area.min.y)); y <= int(std::ceil(maxy - area.min.y)); ++y) {
                        for (int x = int(std::floor(minx - area.min.x)); x <= int(std::ceil(maxx - area.min.x)); ++x) {
                            if (x < 0 || y < 0 || x >= w || y >= h) continue;
                            // Coverage is sampled at pixel centres: pixel x = 3 with area.min.x =
                            // 100 is tested at 103.5.
                            const float sx = area.min.x + x + 0.5f, sy = area.min.y + y + 0.5f;
                            if (sx < cx0 || sx >= cx1 || sy < cy0 || sy >= cy1) continue;
                            const float e[3] = {edge(v[1].pos, v[2].pos, sx, sy), edge(v[2].pos, v[0].pos, sx, sy),
                                                edge(v[0].pos, v[1].pos, sx, sy)};
                            const bool owns[3] = {owns_edge(v[1].pos, v[2].pos), owns_edge(v[2].pos, v[0].pos),
                                                  owns_edge(v[0].pos, v[1].pos)};
                            bool inside = true;
                            // A pixel exactly on an edge counts only if the triangle owns that
                            // edge, so pixels along a diagonal shared by two triangles are not
                            // blended twice.
                            for (int k = 0; k < 3; ++k) inside &= e[k] > 0 || (e[k] == 0 && owns[k]);
                            if (!inside) continue;
                            // Each e[k] is measured against the edge opposite vertex k, so
                            // dividing by area2 gives that vertex's weight; the three weights sum
                            // to 1.
                            const float b0 = e[0] / area2, b1 = e[1] / area2, b2 = e[2] / area2;
                            const float u = b0 * v[0].uv.x + b1 * v[1].uv.x + b2 * v[2].uv.x;
                            const float vv = b0 * v[0].uv.y + b1 * v[1].uv.y + b2 * v[2].uv.y;
                            const Rgba tx = texel(u, vv);
                            // Interpolated vertex colour is multiplied by the texel, then blended
                            // with straight alpha: source × alpha + destination × (1 − alpha).
                            const float sr = (b0 * c[0].r + b1 * c[1].r + b2 * c[2].r) * tx.r;
                            const float sg = (b0 * c[0].g + b1 * c[1].g + b2 * c[2].g) * tx.g;
                            const float sb = (b0 * c[0].b + b1 * c[1].b + b2 * c[2].b) * tx.b;
                            const float sa = (b0 * c[0].a + b1 * c[1].a + b2 * c[2].a) * tx.a;
                            float* d = &px[(std::size_t(y) * w + x) * 3];
                            d[0] = sr * sa + d[0] * (1 - sa);
                            d[1] = sg * sa + d[1] * (1 - sa);
                            d[2] = sb * sa + d[2] * (1 - sa);
                        }
                    }
                }
            }
        }
        return 0;
    });
    gfx::ColorImage img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.rgba.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // Each channel is clamped, scaled to 0–255 and rounded; output alpha is always 255.
        for (int k = 0; k < 3; ++k) img.rgba[i * 4 + k] = std::uint8_t(std::lround(std::clamp(px[i * 3 + k], 0.0f, 1.0f) * 255));
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

// Writes a picture for a person to look at into the build tree and prints where it went.
inline std::string write_picture(const std::string& name, const gfx::ColorImage& img) {
    std::error_code ec;
    // A failure to create the folder is not reported here; only a failed PNG write is.
    std::filesystem::create_directories(QR_PICTURE_DIR, ec);
    const std::string path = (std::filesystem::path(QR_PICTURE_DIR) / (name + ".png")).string();
    // A failed write is recorded as a non-fatal test failure, so the test keeps running; the path
    // is returned either way.
    if (auto err = shell::png_encode(path, img)) {
        ADD_FAILURE() << path << ": " << *err;
    } else {
        std::printf("picture: %s (%u x %u)\n", path.c_str(), img.width, img.height);
    }
    return path;
}

// Counts the pixels of `img` inside `rect` (pixels) that differ from `colour` by more than `tolerance` in a channel.
inline int pixels_unlike(const gfx::ColorImage& img, gfx::Rect rect, gfx::Color32 colour, int tolerance = 8) {
    int n = 0;
    // Rectangle bounds are truncated to integers and clipped to the image: x from 2.7 to 5.2
    // checks columns 2, 3 and 4.
    for (int y = std::max(0, int(rect.min.y)); y < std::min(int(img.height), int(rect.max.y)); ++y)
        for (int x = std::max(0, int(rect.min.x)); x < std::min(int(img.width), int(rect.max.x)); ++x) {
            const auto p = ui::pixel(img, std::uint32_t(x), std::uint32_t(y));
            // A pixel counts if any one of red, green or blue is off by more than the tolerance;
            // alpha is not compared.
            if (std::abs(p[0] - colour.r) > tolerance || std::abs(p[1] - colour.g) > tolerance ||
                std::abs(p[2] - colour.b) > tolerance)
                ++n;
        }
    return n;
}

}  // namespace fixtures
