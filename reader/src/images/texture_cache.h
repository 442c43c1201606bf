// Document images as toolkit textures, decoded only when first painted and kept per open document.
// The cache bounds its entries and their pixel memory (least recently painted go first, never one
// painted in this frame) and the decoding done in one frame, so scrolling through an illustrated
// page stays fluid. Headless: the toolkit is reached through TextureSink, which the window backs
// with its texture manager. Main thread only.
#pragma once

#include "gfx/gfx.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/palm.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace images {

// No new decoding starts in a frame once this much was spent decoding in it.
inline constexpr std::chrono::nanoseconds IMAGE_DECODE_BUDGET = std::chrono::milliseconds(12);

// Placeholder texts of images that have nothing to show.
inline constexpr std::string_view EMPTY_IMAGE = "image vide";
inline constexpr std::string_view INCOMPLETE_IMAGE = "image incomplète";

// A texture registered with the toolkit; the texture lives while a copy of `owner` does.
struct Texture {
    gfx::TextureId id;
    std::uint32_t width = 0, height = 0;  // pixels
    std::shared_ptr<const void> owner;
};

// What the cache needs of the toolkit.
class TextureSink {
public:
    virtual ~TextureSink() = default;
    // The renderer's largest texture side for this frame, pixels; 0 counts as 1.
    virtual std::uint32_t max_texture_side() const = 0;
    // Registers straight-alpha RGBA pixels as a texture.
    virtual Texture create(const std::string& name, gfx::ColorImage image, gfx::TextureOptions options) = 0;
};

struct TextureEntry {
    std::variant<Texture, std::string> content;  // the texture, or the placeholder's message
    std::uint64_t last_used = 0;                 // the frame it was last painted or stored in
    std::uint64_t bytes = 0;                     // the texture's pixel bytes; 0 for a message
};

using ImageDecoder = std::function<qr::read::Result<qr::read::image::DecodedImage>(std::uint16_t record)>;

class TextureCache {
public:
    // A new frame: its decoding budget starts afresh. Called once per frame that shows a page,
    // before the page is painted.
    void begin_frame();

    // The entry of image `record`, decoded and stored now when the frame's budget allows; null when
    // it must wait for a later frame (the caller shows a flat box and asks for another frame). The
    // pointer is valid until the next call that may store. A decoding error is logged.
    const TextureEntry* obtain(std::uint16_t record, const qr::read::doc::Document& doc, TextureSink& sink);
    // The same with the decoder given (tests hand in images the document format cannot hold).
    const TextureEntry* obtain(std::uint16_t record, const ImageDecoder& decode, TextureSink& sink);

    std::uint64_t frame() const { return frame_; }
    std::uint64_t total_bytes() const { return total_bytes_; }
    std::size_t size() const { return entries_.size(); }
    // The stored entry, without counting as painted.
    const TextureEntry* find(std::uint16_t record) const;
    std::chrono::nanoseconds decode_time() const { return decode_time_; }

    // Exceeded only while more than this is painted in every frame.
    std::size_t max_entries = 256;
    std::uint64_t max_bytes = 268'435'456;

private:
    TextureEntry make_entry(std::uint16_t record, const ImageDecoder& decode, TextureSink& sink) const;
    void evict_for(std::uint64_t bytes);

    std::unordered_map<std::uint16_t, TextureEntry> entries_;
    std::uint64_t frame_ = 1;
    std::uint64_t total_bytes_ = 0;
    std::chrono::nanoseconds decode_time_{0};
};

// The pixels of an image's texture: reduced by the smallest whole factor that brings its longer
// side within `max_side` (0 counts as 1), never enlarged, and opaque. `image.pixels` holds at least
// width × height × 4 bytes.
gfx::ColorImage texture_image(qr::read::image::DecodedImage image, std::uint32_t max_side);

// Averages each `factor` × `factor` box of straight RGBA pixels (fewer at the right and bottom
// edges) into one opaque pixel, rounding to nearest. `rgba` holds width × height × 4 bytes.
gfx::ColorImage box_reduce(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t factor);

}  // namespace images
