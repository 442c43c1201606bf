/*
 * Packs glyph bitmaps into one fixed-size RGBA image, shelf by shelf from left to right, and grows
 * the stored pixel rows in 64-row chunks only as shelves are used. Callers reserve a block with
 * allocate, fill it with write, and turn it into texture coordinates with uv_rect. write records
 * the changed rectangle, and take_delta hands the uploader either that rectangle or the whole
 * image, then resets the record. clear empties everything, bumps the generation and reserves the
 * 2×2 white block at the origin again, so any uv from before a clear is stale.
 */
#include "text/atlas.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {
constexpr std::uint32_t kGap = 1;        // keeps linear filtering from bleeding between glyphs
constexpr std::uint32_t kRowChunk = 64;  // CPU rows are allocated this many at a time
}  // namespace

FontAtlas::FontAtlas(std::uint32_t width, std::uint32_t height) : width_(std::max(width, 8u)), height_(std::max(height, 8u)) {
    image_.width = width_;
    clear();
    // clear() has just counted one emptying, so the count is reset to keep a new atlas at
    // generation 0.
    generation_ = 0;
}

void FontAtlas::ensure_rows(std::uint32_t rows) {
    if (rows <= image_.height) return;
    // Rounds up to a multiple of kRowChunk, capped at the full height: with height 4096, asking
    // for 70 rows stores 128, and with height 100 it stores 100. New bytes are zero, which is
    // transparent.
    std::uint32_t want = std::min(height_, (rows + kRowChunk - 1) / kRowChunk * kRowChunk);
    image_.rgba.resize(static_cast<std::size_t>(want) * width_ * 4, 0);
    image_.height = want;
}

void FontAtlas::clear() {
    ++generation_;
    image_.rgba.clear();
    image_.height = 0;
    shelf_x_ = shelf_y_ = shelf_h_ = 0;
    dirty_ = false;
    // The next take_delta then sends the whole image, so the texture's old contents are replaced,
    // not patched.
    whole_dirty_ = true;
    // The white block sits at the origin so untextured geometry needs no texture switch.
    auto at = allocate(2, 2);
    static const std::uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 255, 255, 255};
    if (at) write(at->first, at->second, 2, 2, white);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FontAtlas::allocate(std::uint32_t w, std::uint32_t h) {
    // A block that could not fit even in an empty atlas is refused before any shelf state changes.
    if (w + kGap > width_ || h + kGap > height_) return std::nullopt;
    // Example: width 16, shelf_x_ 10, w 6 gives 10 + 6 + 1 = 17 > 16, so the block opens a new
    // shelf below the tallest block of the current one.
    if (shelf_x_ + w + kGap > width_) {  // next shelf
        shelf_y_ += shelf_h_;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    // If this fails after a new shelf was opened, the shelf position stays moved, and later
    // smaller blocks go on that new shelf.
    if (shelf_y_ + std::max(shelf_h_, h + kGap) > height_) return std::nullopt;
    std::pair<std::uint32_t, std::uint32_t> at{shelf_x_, shelf_y_};
    shelf_x_ += w + kGap;
    shelf_h_ = std::max(shelf_h_, h + kGap);
    // Stores the rows of the whole shelf now, so a write into the block never runs past the stored
    // image.
    ensure_rows(shelf_y_ + shelf_h_);
    return at;
}

void FontAtlas::write(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) {
    if (w == 0 || h == 0) return;
    ensure_rows(y + h);
    for (std::uint32_t row = 0; row < h; ++row) {
        // Source rows are packed at w × 4 bytes, while destination rows step by the full atlas
        // width.
        std::memcpy(&image_.rgba[(static_cast<std::size_t>(y + row) * width_ + x) * 4], rgba + static_cast<std::size_t>(row) * w * 4,
                    static_cast<std::size_t>(w) * 4);
    }
    mark_dirty(x, y, w, h);
}

void FontAtlas::mark_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // While the whole image is due for upload anyway, no rectangle is tracked.
    if (whole_dirty_) return;
    if (!dirty_) {
        dirty_ = true;
        // The rectangle is half-open: x1 and y1 lie one past the last changed pixel.
        dirty_x0_ = x; dirty_y0_ = y; dirty_x1_ = x + w; dirty_y1_ = y + h;
        return;
    }
    // The union is a bounding box: writes at (0,0) 2×2 and (10,5) 4×4 give x 0..14 and y 0..9, so
    // the untouched pixels between them are sent as well.
    dirty_x0_ = std::min(dirty_x0_, x); dirty_y0_ = std::min(dirty_y0_, y);
    dirty_x1_ = std::max(dirty_x1_, x + w); dirty_y1_ = std::max(dirty_y1_, y + h);
}

AtlasDelta FontAtlas::take_delta() {
    AtlasDelta d;
    d.generation = generation_;
    if (whole_dirty_) {
        d.whole = true;
        d.image = image_;
    } else if (dirty_) {
        d.x = dirty_x0_;
        d.y = dirty_y0_;
        d.image.width = dirty_x1_ - dirty_x0_;
        d.image.height = dirty_y1_ - dirty_y0_;
        // The rectangle is copied out row by row into its own tightly packed image.
        d.image.rgba.resize(static_cast<std::size_t>(d.image.width) * d.image.height * 4);
        for (std::uint32_t row = 0; row < d.image.height; ++row) {
            std::memcpy(&d.image.rgba[static_cast<std::size_t>(row) * d.image.width * 4],
                        &image_.rgba[(static_cast<std::size_t>(d.y + row) * width_ + d.x) * 4],
                        static_cast<std::size_t>(d.image.width) * 4);
        }
    }
    // Both flags are cleared in every case, so a delta with neither flag set has an empty image
    // and means nothing changed.
    whole_dirty_ = false;
    dirty_ = false;
    return d;
}

gfx::Rect FontAtlas::uv_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
    // Divides by the fixed full size, not the stored rows, so a uv stays the same as rows grow: x
    // 10, w 4 at width 2048 gives u from 10/2048 to 14/2048.
    float fw = static_cast<float>(width_), fh = static_cast<float>(height_);
    return {{static_cast<float>(x) / fw, static_cast<float>(y) / fh},
            {static_cast<float>(x + w) / fw, static_cast<float>(y + h) / fh}};
}

}  // namespace text
