/*
 * Converts document lengths in points to layout pixels through the size-step factors and the
 * magnification, and walks UTF-8 text one decoded character at a time.
 */
#include "layout/units.h"

#include "layout/variants.h"
#include "sys/utf8.h"

#include <algorithm>

namespace layout {

float px_at_least_one(int v, config::TextSize scale) {
    // Example: 12 points at step 2 (factor 96) with magnification 1 gives 12×96 = 1152, and
    // 1152/72 = 16 pixels.
    const std::int64_t n = std::int64_t{v} * SIZE_STEP_FACTORS[scale.step & 7u] * magnification(scale);
    // Floor, also for the negative lengths callers may pass.
    const std::int64_t q = n >= 0 ? n / 72 : -((-n + 71) / 72);
    // Any result below 1, negative ones included, is raised to 1.
    return static_cast<float>(std::max<std::int64_t>(q, 1));
}

float px(int v, config::TextSize scale) { return v > 0 ? px_at_least_one(v, scale) : 0.0f; }

SideMargins side_margins(const qr::read::props::Margins& m) {
    const auto s = [&](std::size_t i) { return static_cast<std::int8_t>(m.values[i]); };
    return {s(0), s(1), s(2), s(3)};
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // Each step counts one character and advances by the size that decode_at reports.
    for (std::size_t pos = 0; pos < text.size(); ++n) pos += sys::utf8::decode_at(text, pos).size;
    return n;
}

std::size_t skip_chars(std::string_view text, std::uint64_t n) {
    std::size_t pos = 0;
    for (; n > 0 && pos < text.size(); --n) pos += sys::utf8::decode_at(text, pos).size;
    return pos;
}

void move_glyph_x(text::Row& row, std::size_t i, float dx) {
    row.glyphs[i].pos.x += dx;
    const auto [begin, end] = row.glyph_vertices(i);
    auto& vertices = row.visuals.mesh.vertices;
    // The vertex range is also kept within the mesh's vertex count.
    for (std::uint32_t v = begin; v < end && v < vertices.size(); ++v) vertices[v].pos.x += dx;
}

}  // namespace layout
