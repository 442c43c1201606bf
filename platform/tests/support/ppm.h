// Reading back the PPM (P6) files poppler's pdftoppm renders sheets to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fixtures {

// A PPM image: its size and RGB bytes, three a pixel, rows top down.
struct Ppm {
    int width = 0, height = 0;
    std::string rgb;

    // 0xRRGGBB of pixel (x, y).
    std::uint32_t at(int x, int y) const {
        const auto* q = reinterpret_cast<const unsigned char*>(&rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
        return std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2];
    }
};

// Empty (0 × 0) when the file cannot be read or is not an 8-bit P6.
inline Ppm read_ppm(const std::filesystem::path& path) {
    Ppm out;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || !in || out.width <= 0 || out.height <= 0) return {};
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    in.read(out.rgb.data(), static_cast<std::streamsize>(out.rgb.size()));
    if (!in) return {};
    return out;
}

}  // namespace fixtures
