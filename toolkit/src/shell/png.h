// PNG files of the window (screenshots) and the window icon, on libpng.
#pragma once

#include "ui/geom.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace shell {

// Writes the straight RGBA image as an 8-bit RGBA PNG at `path`, encoded in memory and
// saved with sys::write_atomically, so a failure never leaves a broken file and never
// destroys an older one. Answers the failure
// text: "{path}: {system error}" when a file cannot be made, libpng's own text when
// the encoder fails.
std::optional<std::string> png_encode(const std::string& path, const ui::ColorImage& image);

// Decodes any PNG into straight 8-bit RGBA; none when the bytes are no PNG, or the image
// is larger than 16384 pixels on a side or than 16 777 216 pixels in all (refused from
// its header, before anything is allocated).
std::optional<ui::ColorImage> png_decode(std::span<const uint8_t> bytes);

}  // namespace shell
