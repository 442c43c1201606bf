// Plain geometry, colour and mesh types shared by the text engine, the painter and the renderers.
// Header-only; no behaviour beyond arithmetic. Coordinates are in points unless a field says pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace gfx {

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

// A position, kept apart from Vec2 so a point is never added to a point by mistake.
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
    // The empty rectangle: a union with it gives the other operand.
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
    // The part both cover; not positive when they do not meet.
    constexpr Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr void extend_with(Pos2 p) {
        min.x = std::min(min.x, p.x); min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x); max.y = std::max(max.y, p.y);
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Horizontal and vertical alignment share one enum; Left/Top and Right/Bottom are aliases.
enum class Align : std::uint8_t { Min = 0, Center = 1, Max = 2, Left = 0, Top = 0, Right = 2, Bottom = 2 };

// 8-bit RGBA, premultiplied alpha (r, g, b never exceed a).
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    constexpr bool is_transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }
    constexpr bool operator==(const Color32&) const = default;

    static const Color32 TRANSPARENT, WHITE, BLACK, PLACEHOLDER;
};
inline constexpr Color32 Color32::TRANSPARENT{0, 0, 0, 0};
inline constexpr Color32 Color32::WHITE{255, 255, 255, 255};
inline constexpr Color32 Color32::BLACK{0, 0, 0, 255};
// "Use the painter's fallback colour": a colour no real text uses.
inline constexpr Color32 Color32::PLACEHOLDER{64, 254, 0, 128};

struct Stroke {
    float width = 0;      // points; <= 0 draws nothing
    Color32 color{};
    constexpr bool operator==(const Stroke&) const = default;
};

struct CornerRadius {
    float nw = 0, ne = 0, sw = 0, se = 0;  // points
    static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
    constexpr bool operator==(const CornerRadius&) const = default;
};

// Which texture a mesh samples. Managed ids belong to the toolkit (0 = the glyph atlas),
// user ids to textures the application allocated.
struct TextureId {
    enum class Kind : std::uint8_t { Managed, User } kind = Kind::Managed;
    std::uint64_t id = 0;
    static constexpr TextureId font_atlas() { return {Kind::Managed, 0}; }
    constexpr bool operator==(const TextureId&) const = default;
};

struct Vertex {
    Pos2 pos;      // points
    Pos2 uv;       // normalised texture coordinates
    Color32 color; // premultiplied
    constexpr bool operator==(const Vertex&) const = default;
};

// Indexed triangles; three indices per triangle, 32-bit (the painter splits for 16-bit back ends).
struct Mesh {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture_id = TextureId::font_atlas();

    bool is_empty() const { return indices.empty() && vertices.empty(); }
    // Appends an axis-aligned quad; its four vertices are min-top-left first, clockwise.
    void add_rect_with_uv(const Rect& r, const Rect& uv, Color32 c) {
        auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back({r.min, uv.min, c});
        vertices.push_back({{r.max.x, r.min.y}, {uv.max.x, uv.min.y}, c});
        vertices.push_back({r.max, uv.max, c});
        vertices.push_back({{r.min.x, r.max.y}, {uv.min.x, uv.max.y}, c});
        std::size_t i = indices.size();
        indices.resize(i + 6);
        std::uint32_t* d = indices.data() + i;
        d[0] = base; d[1] = base + 1; d[2] = base + 2; d[3] = base; d[4] = base + 2; d[5] = base + 3;
    }
    void translate(Vec2 d) {
        for (auto& v : vertices) v.pos += d;
    }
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

// An image in straight (unmultiplied) RGBA, rows from the top, 4 bytes per pixel.
struct ColorImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const ColorImage&) const = default;
};

}  // namespace gfx
