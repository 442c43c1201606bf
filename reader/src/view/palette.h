// The eleven colours of the window's own drawing, one table per theme, taken by tone.
#pragma once

#include "gfx/gfx.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace view {

// In the order of the table: the page view reads the same table by index.
enum class Tone : std::uint8_t {
    Background,
    Surface,
    Inset,  // inset surface
    Text,
    SecondaryText,
    FaintText,
    Border,
    Accent,
    AccentSoft,  // soft accent background
    Hit,         // search hits (the page view's)
    OnAccent,    // text on accent
};

struct UiPalette {
    std::array<gfx::Color32, 11> colours{};

    constexpr const gfx::Color32& operator[](Tone t) const { return colours[static_cast<std::size_t>(t)]; }
    friend constexpr bool operator==(const UiPalette&, const UiPalette&) = default;
};

// A colour written as 0xRRGGBB.
constexpr gfx::Color32 hex_colour(unsigned v) {
    return gfx::Color32::from_rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v));
}

inline constexpr UiPalette LIGHT_PALETTE{{
    hex_colour(0xF4F3EF), hex_colour(0xFFFFFF), hex_colour(0xFFFFFF),
    hex_colour(0x1C1C1A), hex_colour(0x5C5B57), hex_colour(0xA8A69F),
    hex_colour(0xE2E0DA), hex_colour(0x0E6B5C), hex_colour(0xE2F0EC),
    hex_colour(0xFCE3A0), hex_colour(0xFFFFFF),
}};

inline constexpr UiPalette DARK_PALETTE{{
    hex_colour(0x141517), hex_colour(0x1B1D20), hex_colour(0x1F2124),
    hex_colour(0xE8E6E1), hex_colour(0xA9A7A1), hex_colour(0x6B6A66),
    hex_colour(0x2E3136), hex_colour(0x5CC9B2), hex_colour(0x1D3631),
    hex_colour(0x6B5512), hex_colour(0x0B1F1B),
}};

constexpr const UiPalette& palette(bool dark) { return dark ? DARK_PALETTE : LIGHT_PALETTE; }

}  // namespace view
