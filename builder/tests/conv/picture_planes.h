// Pictures for the bitmap encoder's tests: planes built from grey bytes or
// red, green, blue triples, and random pictures.
#pragma once

#include "conv/pix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace picture_test {

using conv::pix::PictureBudget;
using conv::pix::PixelPlanes;

// One grey plane, rows top to bottom.
inline PixelPlanes grey(PictureBudget& budget, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& v) {
    auto made = PixelPlanes::create(budget, w, h, 0);
    EXPECT_TRUE(made.ok());
    PixelPlanes p = std::move(made).value();
    for (std::size_t i = 0; i < v.size() && i < std::size_t{w} * h; ++i) p.plane(0)[i] = v[i];
    return p;
}

// Three colour planes from triples.
inline PixelPlanes colour(PictureBudget& budget, std::uint32_t w, std::uint32_t h,
                          const std::vector<std::uint8_t>& rgb) {
    auto made = PixelPlanes::create(budget, w, h, conv::pix::plane_flag::Colour);
    EXPECT_TRUE(made.ok());
    PixelPlanes p = std::move(made).value();
    for (std::size_t i = 0; 3 * i + 2 < rgb.size() && i < std::size_t{w} * h; ++i)
        for (std::uint32_t k = 0; k < 3; ++k) p.plane(k)[i] = rgb[3 * i + k];
    return p;
}

// A picture whose every pixel is the same triple.
inline PixelPlanes filled(PictureBudget& budget, std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * std::size_t{w} * h);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) rgb.insert(rgb.end(), {r, g, b});
    return colour(budget, w, h, rgb);
}

// Random samples; `levels` > 0 draws each from that many evenly spread
// values, so runs and repeated rows appear.
inline PixelPlanes random_picture(PictureBudget& budget, std::mt19937& rng, std::uint32_t w, std::uint32_t h,
                                  bool is_colour, std::uint32_t levels) {
    auto made = PixelPlanes::create(budget, w, h, is_colour ? conv::pix::plane_flag::Colour : 0);
    EXPECT_TRUE(made.ok());
    PixelPlanes p = std::move(made).value();
    std::uniform_int_distribution<std::uint32_t> any(0, 255);
    for (std::uint32_t k = 0; k < p.plane_count(); ++k)
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            std::uint32_t v = any(rng);
            if (levels > 1) v = (v % levels) * 255 / (levels - 1);
            p.plane(k)[i] = static_cast<std::uint8_t>(v);
        }
    return p;
}

}  // namespace picture_test
