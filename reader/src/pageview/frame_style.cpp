/*
 * Builds a frame's page style from StyleInputs: the font size comes from a base of 12 scaled by
 * the text size, and the colours from the theme's palette.
 */
#include "pageview/frame_style.h"

#include "layout/variants.h"
#include "sys/sys.h"

namespace pageview {

std::array<gfx::Color32, 11> page_colours(const std::array<gfx::Color32, 11>& palette, bool dark) {
    std::array<gfx::Color32, 11> out = palette;
    // The dark theme uses the palette unchanged. The light theme replaces only the background
    // slot, taken from the system window colour, and the text slot.
    if (!dark) {
        const sys::Colour w = sys::window_colour();
        out[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::from_rgb(w.r, w.g, w.b);
        out[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
    }
    return out;
}

layout::PageStyle frame_page_style(const StyleInputs& in) {
    layout::PageStyle s;
    s.carrier = in.carrier;
    s.carrier_em = in.carrier_em;
    s.layout_key = in.layout_key;
    s.font_px = layout::font_px(12, in.text_size);
    s.colours = page_colours(in.palette, in.dark);
    // Without an open document, the encoding class keeps its default value.
    s.charset_kind = in.charset ? layout::encoding_class(*in.charset) : layout::EncodingClass{};
    s.text_size = in.text_size;
    s.dark = in.dark;
    return s;
}

}  // namespace pageview
