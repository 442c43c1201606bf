// The two small records that travel from page layout to the painting: the style a page is laid
// out and painted with, and the key of the installed fonts. The page view fills them each frame.
#pragma once

#include "config/font_faces.h"
#include "config/text_size.h"
#include "gfx/gfx.h"
#include "read/charset.h"

#include <array>
#include <cstdint>

namespace layout {

// The outcome of a font build: which faces have files, which of those the toolkit draws itself
// (ClearType on but GDI refused them), the slot families and whether ClearType text is on.
// Arrays are in face order, slot × 4 + style. Pages are laid out again when any field changes.
struct LayoutKey {
    std::array<bool, 16> found{};
    std::array<bool, 16> toolkit_drawn{};
    config::FontFaces families;
    bool cleartype_on = false;

    friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

// How many document positions one character takes, by the document's text encoding.
struct EncodingClass {
    static constexpr std::uint8_t UTF8 = 0, SINGLE_BYTE = 1, UTF16 = 2, MULTI_BYTE = 3, FIXED_WIDTH = 4;
    static constexpr std::uint8_t UNDETERMINED = 0xFF;

    std::uint8_t kind = UNDETERMINED;
    std::uint8_t param = 0;  // the set of a multi-byte encoding (0 Shift_JIS .. 4 Big5); bytes per character when fixed
};

// The measure of a document's character set: windows-1252 and the table sets one position a
// character, UTF-8 its bytes, UTF-16 its units' bytes, a multi-byte set its code lengths.
inline EncodingClass encoding_class(qr::read::TextCharset cs) {
    using qr::read::TextCharset;
    switch (cs.kind) {
        case TextCharset::Utf8: return {EncodingClass::UTF8, 0};
        case TextCharset::Utf16Be:
        case TextCharset::Utf16Le: return {EncodingClass::UTF16, 0};
        case TextCharset::MultiByte: return {EncodingClass::MULTI_BYTE, cs.index};
        default: return {EncodingClass::SINGLE_BYTE, 0};
    }
}

// Indices into PageStyle::colours that page layout and painting read.
inline constexpr std::size_t COLOUR_PANEL = 0;  // framed items, image placeholders
inline constexpr std::size_t COLOUR_PAGE_BACKGROUND = 2;
inline constexpr std::size_t COLOUR_TEXT = 3;
inline constexpr std::size_t COLOUR_SECONDARY_TEXT = 4;
inline constexpr std::size_t COLOUR_PLACEHOLDER_BORDER = 5;
inline constexpr std::size_t COLOUR_FRAME = 6;   // border of framed items
inline constexpr std::size_t COLOUR_ACCENT = 7;  // selection tint, current hit's outline
inline constexpr std::size_t COLOUR_HIT = 9;     // search hits

// The style of one frame's page. Laid-out items made with another style are thrown away.
struct PageStyle {
    static constexpr char32_t NO_CARRIER = 0xFFFFFFFF;

    char32_t carrier = NO_CARRIER;  // character reserving an inline image's room (U+0020 or U+2003)
    float carrier_em = 0;           // its advance, em per point of font size
    LayoutKey layout_key;
    float font_px = 0;              // pixels of a 12-point size at `text_size`
    std::array<gfx::Color32, 11> colours{};  // opaque page colours of the theme
    EncodingClass charset_kind;
    config::TextSize text_size;
    bool dark = false;              // dark theme; also: document colours are ignored

    gfx::Color32 background() const { return colours[COLOUR_PAGE_BACKGROUND]; }
    gfx::Color32 text_colour() const { return colours[COLOUR_TEXT]; }

    // Every field counts; the encoding's parameter only for a multi-byte set.
    friend bool operator==(const PageStyle& a, const PageStyle& b) {
        bool same_charset = a.charset_kind.kind == b.charset_kind.kind &&
                            (a.charset_kind.kind != EncodingClass::MULTI_BYTE ||
                             a.charset_kind.param == b.charset_kind.param);
        return a.carrier == b.carrier && a.carrier_em == b.carrier_em && a.layout_key == b.layout_key &&
               a.font_px == b.font_px && a.colours == b.colours && same_charset && a.text_size == b.text_size &&
               a.dark == b.dark;
    }
};

}  // namespace layout
