// A laid-out text block. Plain data: the painter copies row meshes as they are, and page
// layout copies a galley, moves rows, glyphs and their vertices, then calls recompute_bounds().
//
// Invariant: the glyphs of the rows, in order, are the characters of the job's text in order,
// except each '\n' consumed by break_on_newline (no glyph; its row has ends_with_newline) and,
// in an elided galley, the overflow character appended last (it stands for no text character).
#pragma once

#include "gfx/gfx.h"
#include "text/text_job.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace text {

// Identifies a glyph image so that a galley laid out against an older atlas can find it again.
struct GlyphKey {
    std::uint32_t face = 0;     // face id (never reused), or hook answer id when `hook` is set
    std::uint32_t glyph = 0;    // glyph index in the face
    std::uint32_t size_64 = 0;  // size in device pixels × 64
    bool hook = false;          // image came from a glyph rasteriser
    bool operator==(const GlyphKey&) const = default;
};

struct Glyph {
    char32_t chr = 0;            // the text's character (the replacement glyph keeps it too)
    gfx::Pos2 pos;               // x from the row's left edge (pen position); y = baseline from the row's top
    float advance_width = 0;     // points
    float line_height = 0;       // points: the format's line height, else the font's row height
    float font_ascent = 0;       // points
    float font_height = 0;       // points: ascender − descender
    std::uint32_t section_index = 0;
    std::uint32_t first_vertex = 0;  // its quads run to the next glyph's first_vertex (the last: to glyph_vertex_end)
    GlyphKey key;
    float max_x() const { return pos.x + advance_width; }
};

struct RowVisuals {
    gfx::Mesh mesh;                 // row-relative vertices: paint at galley origin + row.pos
    gfx::Rect mesh_bounds = gfx::Rect::nothing();  // row-relative
    std::uint32_t glyph_vertex_begin = 0, glyph_vertex_end = 0;
    bool operator==(const RowVisuals&) const = default;
};

struct Row {
    gfx::Pos2 pos;                  // top-left in the galley, points
    gfx::Vec2 size;                 // points; height in whole device pixels
    std::vector<Glyph> glyphs;
    RowVisuals visuals;
    bool ends_with_newline = false;

    gfx::Rect rect() const { return gfx::Rect::from_min_size(pos, size); }
    std::size_t char_count_including_newline() const { return glyphs.size() + (ends_with_newline ? 1 : 0); }
    // Vertex range [begin, end) painted for glyph i.
    std::pair<std::uint32_t, std::uint32_t> glyph_vertices(std::size_t i) const {
        std::uint32_t end = i + 1 < glyphs.size() ? glyphs[i + 1].first_vertex : visuals.glyph_vertex_end;
        return {glyphs[i].first_vertex, end};
    }
    // Recomputes visuals.mesh_bounds from the vertices.
    void recompute_mesh_bounds();
};

// A character index in the text; prefer_next_row resolves the position shared by the end of a
// wrapped row and the start of the next one.
struct CCursor {
    std::size_t index = 0;
    bool prefer_next_row = false;
    bool operator==(const CCursor&) const = default;
};

struct Galley {
    std::shared_ptr<const TextJob> job;
    std::vector<Row> rows;
    bool elided = false;
    gfx::Rect rect = gfx::Rect::nothing();         // union of the row rects (may start at negative x)
    gfx::Rect mesh_bounds = gfx::Rect::nothing();  // union of the rows' painted vertices
    float pixels_per_point = 1.0f;
    std::uint64_t atlas_generation = 0;            // atlas uvs are valid while the atlas has this generation

    gfx::Vec2 size() const { return rect.min.x <= rect.max.x ? rect.size() : gfx::Vec2{}; }
    bool is_empty() const;
    // Nearest character index to a point given relative to the galley's origin.
    CCursor cursor_from_pos(gfx::Vec2 pos) const;
    // A zero-width rectangle at the cursor, as tall as its row.
    gfx::Rect pos_from_cursor(CCursor c) const;
    // After edits: each row's mesh bounds from its vertices, then the galley's rect and mesh bounds.
    void recompute_bounds();
    // The galley's rect and mesh bounds from the rows as they are (row mesh bounds kept).
    void recompute_galley_bounds();
};

using GalleyPtr = std::shared_ptr<const Galley>;

}  // namespace text
