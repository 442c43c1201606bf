// The window icon: a PNG file compiled into the program (reader/data/app_icon.png,
// drawn by reader/tools/make_app_icon.py), 256 × 256 RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace window {

extern const std::uint8_t APP_ICON_PNG[];
extern const std::size_t APP_ICON_PNG_SIZE;

inline std::span<const std::uint8_t> app_icon_png() { return {APP_ICON_PNG, APP_ICON_PNG_SIZE}; }

}  // namespace window
