// Geometry, colours and images of the immediate-mode layer. Units: points unless a
// field says pixels. Colours are premultiplied RGBA, as the callers hand them over.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ui {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};
using Pos2 = Vec2;

struct Rect {
    Pos2 min, max;
    static constexpr Rect from_min_size(Pos2 p, Vec2 s) { return {p, p + s}; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return max - min; }
    constexpr Pos2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    constexpr bool contains(Pos2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
    constexpr Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
    constexpr Rect expand(float d) const { return shrink(-d); }
    constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
    Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Premultiplied RGBA, 8 bits per channel.
struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Color32 from_rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color32 from_rgba_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
    constexpr bool operator==(const Color32&) const = default;
};
inline constexpr Color32 TRANSPARENT{0, 0, 0, 0};
inline constexpr Color32 WHITE{255, 255, 255, 255};
inline constexpr Color32 BLACK{0, 0, 0, 255};
// The text engine's "no colour chosen" marker; painting replaces it by the fallback colour.
inline constexpr Color32 PLACEHOLDER{64, 254, 0, 128};

struct Stroke {
    float width = 0;   // points; <= 0 draws nothing
    Color32 color;
};

// Radius per corner, points.
struct CornerRadius {
    float nw = 0, ne = 0, sw = 0, se = 0;
    static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
    constexpr bool operator==(const CornerRadius&) const = default;
};

struct Shadow {
    Vec2 offset;       // points
    float blur = 0;    // width of the fading fringe, points
    float spread = 0;  // grows the shadow's shape before blurring, points
    Color32 color;
};

using TextureId = uint64_t;  // the renderer's name for a texture (GL texture name); 0 = the glyph atlas / font texture

struct Vertex {
    Pos2 pos;     // points
    Pos2 uv;      // normalised
    Color32 color;
};

struct Mesh {
    std::vector<uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture = 0;
};

// Straight (unmultiplied) RGBA8 rows from the top.
struct ColorImage {
    std::array<uint32_t, 2> size{0, 0};  // width, height in pixels
    std::vector<uint8_t> rgba;           // 4 × width × height bytes
    bool operator==(const ColorImage&) const = default;
    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const {
        size_t i = (size_t(y) * size[0] + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

enum class TextureFilter : uint8_t { Nearest, Linear };
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
};

}  // namespace ui
