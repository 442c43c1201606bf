// Geometry, colours, meshes and images of the immediate-mode layer: the shared gfx types,
// plus a few helpers of its own. Units: points unless a field says pixels. Colours are
// premultiplied RGBA, as the callers hand them over.
#pragma once

#include "gfx/gfx.h"

#include <array>
#include <cstdint>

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
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

inline constexpr Rect shrink(const Rect& r, float d) { return r.expand(-d); }
inline constexpr Pos2 center(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }
inline std::array<std::uint8_t, 4> pixel(const ColorImage& img, std::uint32_t x, std::uint32_t y) {
    std::size_t i = (std::size_t(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

}  // namespace ui
