// Laid-out text made by hand for the highlight tests: glyph i of a row at x = 10 i, 10 points wide,
// row r from y = 20 r to 20 r + 20, so every rectangle can be told exactly. A row written with a
// final "\n" ends with a consumed newline, as wrapped and broken rows do.
#pragma once

#include "layout/paragraph_runs.h"
#include "sys/utf8.h"
#include "text/galley.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

inline constexpr float GLYPH_ADVANCE = 10;
inline constexpr float ROW_HEIGHT = 20;

inline text::GalleyPtr crafted_galley(const std::vector<std::string>& rows) {
    auto job = std::make_shared<text::TextJob>();
    auto g = std::make_shared<text::Galley>();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string_view row_text = rows[r];
        text::Row row;
        row.ends_with_newline = row_text.ends_with('\n');
        if (row.ends_with_newline) row_text.remove_suffix(1);
        for (std::size_t pos = 0; pos < row_text.size();) {
            const sys::utf8::Decoded d = sys::utf8::decode_at(row_text, pos);
            text::Glyph glyph;
            glyph.chr = d.c;
            glyph.pos = {GLYPH_ADVANCE * static_cast<float>(row.glyphs.size()), 15};
            glyph.advance_width = GLYPH_ADVANCE;
            row.glyphs.push_back(glyph);
            pos += d.size;
        }
        row.pos = {0, ROW_HEIGHT * static_cast<float>(r)};
        row.size = {GLYPH_ADVANCE * static_cast<float>(row.glyphs.size()), ROW_HEIGHT};
        g->rows.push_back(std::move(row));
        job->text += rows[r];
    }
    g->job = std::move(job);
    g->recompute_galley_bounds();
    return g;
}

// Job bytes [from, to) standing for document positions [doc_start, doc_end).
inline layout::GlyphRange run_of(std::uint64_t from, std::uint64_t to, std::uint32_t doc_start, std::uint32_t doc_end,
                                 std::uint8_t mode = 0, std::uint8_t param = 0) {
    layout::GlyphRange r;
    r.job_start = from;
    r.job_end = to;
    r.doc_start = doc_start;
    r.doc_end = doc_end;
    r.mode = mode;
    r.param = param;
    return r;
}

}  // namespace fixtures
