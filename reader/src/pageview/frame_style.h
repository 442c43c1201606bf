// The style a frame's page is laid out and painted with, built anew every frame from the
// application's state; laid-out items made with another style are thrown away.
#pragma once

#include "config/text_size.h"
#include "gfx/gfx.h"
#include "layout/page_style.h"
#include "read/charset.h"

#include <array>
#include <optional>

namespace pageview {

// The page's colours from the window palette of the theme: in the light theme the page background
// is the system window colour (made opaque) and the text black.
std::array<gfx::Color32, 11> page_colours(const std::array<gfx::Color32, 11>& palette, bool dark);

// What a frame's style is made of.
struct StyleInputs {
    char32_t carrier = layout::PageStyle::NO_CARRIER;
    float carrier_em = 0;
    layout::LayoutKey layout_key;
    config::TextSize text_size;
    std::array<gfx::Color32, 11> palette{};  // the window palette of the live theme
    bool dark = false;
    std::optional<qr::read::TextCharset> charset;  // of the open document; none without one
};

layout::PageStyle frame_page_style(const StyleInputs& in);

}  // namespace pageview
