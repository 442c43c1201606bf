// A photo-like test picture and its PNG file, shared by the picture benchmarks.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace bench_photo {

using Bytes = std::vector<std::uint8_t>;

struct Size {
    std::uint32_t width, height;
};
inline constexpr Size kSmall{640, 480}, kLarge{4000, 3000};

// A photo-like picture: broad shading, a mid-frequency texture and fine grain.
inline Bytes photo(Size s) {
    Bytes rgb(3 * std::size_t{s.width} * s.height);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double fx = x * 640.0 / s.width, fy = y * 480.0 / s.height;
                const double v = 120 + 70 * std::sin(fx / 97.0 + c) * std::cos(fy / 71.0 - c) +
                                 25 * std::sin((fx + 2 * fy) / 9.0 + 2.0 * c) + double(seed >> 28) - 8;
                rgb[3 * (std::size_t{y} * s.width + x) + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

inline Bytes encode_png(const Bytes& rgb, Size s) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = s.width;
    image.height = s.height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr);
    file.resize(size);
    return file;
}

// `rgb` as a JPEG file of quality 85, baseline or progressive.
inline Bytes encode_jpeg(const Bytes& rgb, Size s, bool progressive = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = s.width;
    c.image_height = s.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + 3 * std::size_t{c.next_scanline} * s.width);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// libjpeg-turbo's decode of `file` at full size (default settings, RGB out) into the buffer
// `make(bytes)` gives, so that each baseline pays for its output as its subject does.
template <class Make>
auto decode_jpeg(const Bytes& file, Make make) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    const std::size_t row = std::size_t{d.output_width} * 3;
    auto out = make(row * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = out.data() + row * d.output_scanline;
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

}  // namespace bench_photo
