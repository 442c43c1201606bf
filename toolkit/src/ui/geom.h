// Geometry, colours, meshes and images of the immediate-mode layer, shaped exactly like
// the text engine's gfx types so one set can stand for the other. Units: points unless
// a field says pixels. Colours are premultiplied RGBA, as the callers hand them over.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if __has_include("text/galley.h")
#define UI_HAS_TEXT_ENGINE 1  // galleys, the glyph atlas and the text context are available
#endif

#if __has_include("gfx/gfx.h")
#include "gfx/gfx.h"

namespace ui {

using gfx::Color32;
using gfx::ColorImage;
using gfx::CornerRadius;
using gfx::Mesh;
using gfx::Pos2;
using gfx::Rect;
using gfx::Stroke;
using gfx::TextureFilter;
using gfx::TextureId;
using gfx::TextureOptions;
using gfx::TextureWrap;
using gfx::Vec2;
using gfx::Vertex;

#else

namespace ui {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr bool operator==(const Vec2&) const = default;
};

struct Pos2 {
    float x = 0, y = 0;
    constexpr Pos2() = default;
    constexpr Pos2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Pos2 operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
    constexpr Pos2 operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
    constexpr Vec2 operator-(Pos2 p) const { return {x - p.x, y - p.y}; }
    constexpr Pos2& operator+=(Vec2 v) { x += v.x; y += v.y; return *this; }
    constexpr Vec2 to_vec2() const { return {x, y}; }
    constexpr bool operator==(const Pos2&) const = default;
};

struct Rect {
    Pos2 min, max;
    static constexpr Rect nothing() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {{inf, inf}, {-inf, -inf}};
    }
    static constexpr Rect from_min_size(Pos2 p, Vec2 s) { return {p, p + s}; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return max - min; }
    constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
    constexpr bool contains(Pos2 p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
    constexpr Rect translate(Vec2 v) const { return {min + v, max + v}; }
    constexpr Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
    constexpr Rect union_with(const Rect& o) const {
        return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
    }
    constexpr void extend_with(Pos2 p) {
        min.x = std::min(min.x, p.x); min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x); max.y = std::max(max.y, p.y);
    }
    constexpr bool operator==(const Rect&) const = default;
};

// 8-bit RGBA, premultiplied alpha.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r, g, b, a};
    }
    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    constexpr bool is_transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }
    constexpr bool operator==(const Color32&) const = default;
    static const Color32 TRANSPARENT, WHITE, BLACK, PLACEHOLDER;
};
inline constexpr Color32 Color32::TRANSPARENT{0, 0, 0, 0};
inline constexpr Color32 Color32::WHITE{255, 255, 255, 255};
inline constexpr Color32 Color32::BLACK{0, 0, 0, 255};
// The text engine's "no colour chosen" marker; painting replaces it by the fallback colour.
inline constexpr Color32 Color32::PLACEHOLDER{64, 254, 0, 128};

struct Stroke {
    float width = 0;  // points; <= 0 draws nothing
    Color32 color{};
    constexpr bool operator==(const Stroke&) const = default;
};

struct CornerRadius {
    float nw = 0, ne = 0, sw = 0, se = 0;  // points
    static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
    constexpr bool operator==(const CornerRadius&) const = default;
};

// Managed ids belong to the toolkit (0 = the glyph atlas), user ids name the renderer's
// textures the application allocated.
struct TextureId {
    enum class Kind : std::uint8_t { Managed, User } kind = Kind::Managed;
    std::uint64_t id = 0;
    static constexpr TextureId font_atlas() { return {Kind::Managed, 0}; }
    constexpr bool operator==(const TextureId&) const = default;
};

struct Vertex {
    Pos2 pos;       // points
    Pos2 uv;        // normalised
    Color32 color;  // premultiplied
    constexpr bool operator==(const Vertex&) const = default;
};

struct Mesh {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture_id = TextureId::font_atlas();
    bool operator==(const Mesh&) const = default;
};

enum class TextureFilter : std::uint8_t { Nearest, Linear };
enum class TextureWrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::ClampToEdge;
    constexpr bool operator==(const TextureOptions&) const = default;
};

// Straight (unmultiplied) RGBA, rows from the top, 4 bytes per pixel.
struct ColorImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const ColorImage&) const = default;
};

#endif

// ---- the immediate-mode layer's own helpers

inline constexpr Color32 TRANSPARENT = Color32::TRANSPARENT;
inline constexpr Color32 WHITE = Color32::WHITE;
inline constexpr Color32 BLACK = Color32::BLACK;
inline constexpr Color32 PLACEHOLDER = Color32::PLACEHOLDER;

struct Shadow {
    Vec2 offset;       // points
    float blur = 0;    // width of the fading fringe, points
    float spread = 0;  // grows the shape before blurring, points
    Color32 color;
};

inline constexpr Rect shrink(const Rect& r, float d) { return r.expand(-d); }
inline constexpr Pos2 center(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }
inline Rect intersect(const Rect& a, const Rect& b) {
    return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}
inline std::array<std::uint8_t, 4> pixel(const ColorImage& img, std::uint32_t x, std::uint32_t y) {
    std::size_t i = (std::size_t(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

}  // namespace ui
