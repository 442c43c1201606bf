// The text-size setting: fixed or relative sizes, the size step and the magnification.
#pragma once

#include <cstdint>

namespace config {

// Compared and copied as one unit. What a step and a magnification mean in pixels is
// page layout's (`layout::font_px`).
struct TextSize {
    bool absolute = false;           // the steps give fixed point sizes instead of scaling the document's
    std::uint8_t step = 2;           // 0..7; 0 is the largest, 2 the normal size
    std::uint8_t magnification = 1;  // 1..4

    friend bool operator==(const TextSize&, const TextSize&) = default;
};

}  // namespace config
