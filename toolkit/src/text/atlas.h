// The CPU side of the glyph atlas: one fixed-size RGBA image packed in shelves.
// Fixed size so that uvs stay valid until the atlas is emptied; emptying bumps the generation.
#pragma once

#include "gfx/gfx.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace text {

// Pixels changed since the last take: a rectangle of the atlas, or the whole image after an emptying.
struct AtlasDelta {
    std::uint64_t generation = 0;
    bool whole = false;           // upload the whole texture (atlas size), image holds the used rows only
    std::uint32_t x = 0, y = 0;   // where `image` goes, pixels
    gfx::ColorImage image;        // straight alpha; empty = nothing changed
};

class FontAtlas {
public:
    FontAtlas(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Used shelf height over the full height: only ever drops when the atlas is emptied.
    float fill_ratio() const { return static_cast<float>(used_height()) / static_cast<float>(height_); }
    // Number of emptyings since creation.
    std::uint64_t generation() const { return generation_; }
    // Straight-alpha RGBA; rows past image().height are transparent and not stored yet.
    const gfx::ColorImage& image() const { return image_; }
    // Normalised uv of the centre of the white block at (0, 0), for untextured geometry.
    gfx::Pos2 white_uv() const { return {1.0f / static_cast<float>(width_), 1.0f / static_cast<float>(height_)}; }

    // Reserves a w × h block (plus a 1-pixel gap); none when it does not fit.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> allocate(std::uint32_t w, std::uint32_t h);
    // Copies straight-alpha RGBA pixels (w × h, rows from the top) to (x, y) of an allocated block.
    void write(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba);
    // Empties the atlas (generation + 1) and puts the white block back.
    void clear();
    AtlasDelta take_delta();
    gfx::Rect uv_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const;

private:
    std::uint32_t used_height() const { return shelf_y_ + shelf_h_; }
    void ensure_rows(std::uint32_t rows);
    void mark_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

    std::uint32_t width_, height_;
    gfx::ColorImage image_;
    std::uint64_t generation_ = 0;
    std::uint32_t shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    bool whole_dirty_ = true;
    bool dirty_ = false;
    std::uint32_t dirty_x0_ = 0, dirty_y0_ = 0, dirty_x1_ = 0, dirty_y1_ = 0;
};

}  // namespace text
