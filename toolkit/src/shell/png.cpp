/*
 * Encodes straight RGBA images to PNG files and decodes PNG bytes back to RGBA through libpng's
 * simplified png_image interface. Encoding sizes the output with a first pass, fills a memory
 * buffer with a second, and only then writes the file. Decoding reads the header first, so
 * oversized images are refused before the pixel buffer is allocated.
 */
#include "shell/png.h"

#include "sys/atomic_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace shell {

namespace {

// The pixel count below is the tighter limit: 16384 × 16384 exceeds MAX_PIXELS, while 16384 × 1024
// lands exactly on it and is accepted.
constexpr uint32_t MAX_SIDE = 16384;
// Like the document's Palm bitmaps: a header of a few bytes may not claim more than
// 64 MiB of RGBA, since the pixels are allocated before a row is read.
constexpr uint64_t MAX_PIXELS = 0x1000000;

std::string sys_error(const std::string& path, int err) { return path + ": " + std::strerror(err); }

}  // namespace

std::optional<std::string> png_encode(const std::string& path, const ui::ColorImage& image) {
    const uint32_t w = image.width, h = image.height;
    // The buffer must hold exactly width × height × 4 bytes, since libpng reads that many with a
    // row stride of width × 4.
    if (w == 0 || h == 0 || image.rgba.size() != size_t(w) * h * 4) return std::string("image has no pixels or a wrong size");

    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    // A first call with no buffer answers the size the second one fills.
    std::vector<uint8_t> bytes;
    png_alloc_size_t size = 0;
    int ok = png_image_write_to_memory(&img, nullptr, &size, 0, image.rgba.data(), png_int_32(w * 4), nullptr);
    if (ok) {
        bytes.resize(size);
        ok = png_image_write_to_memory(&img, bytes.data(), &size, 0, image.rgba.data(), png_int_32(w * 4), nullptr);
        // Keeps only as many bytes as the second call reports writing.
        bytes.resize(size);
    }
    // Copied before png_image_free, because the message text lives inside the png_image struct.
    std::string message = img.message;
    png_image_free(&img);
    if (!ok) return message.empty() ? std::string("PNG encoder failed") : message;
    if (const int err = sys::write_atomically(path, bytes); err != 0) return sys_error(path, err);
    return std::nullopt;
}

std::optional<ui::ColorImage> png_decode(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        png_image_free(&img);
        return std::nullopt;
    }
    // The header alone decides this, before out.rgba is sized.
    if (img.width == 0 || img.height == 0 || img.width > MAX_SIDE || img.height > MAX_SIDE ||
        uint64_t(img.width) * img.height > MAX_PIXELS) {
        png_image_free(&img);
        return std::nullopt;
    }
    // Set after the header is read; it asks libpng to convert whatever the file holds to 8-bit
    // RGBA.
    img.format = PNG_FORMAT_RGBA;
    ui::ColorImage out;
    out.width = img.width;
    out.height = img.height;
    out.rgba.resize(size_t(img.width) * img.height * 4);
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), png_int_32(img.width * 4), nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    return out;
}

}  // namespace shell
