// The frame's page style: the page colours of both themes, and the fields whose change makes the
// laid-out items stale (theme, ClearType, text size, the document's character set).
#include "pageview/frame_style.h"

#include "layout/variants.h"

#include <gtest/gtest.h>

namespace {

using gfx::Color32;

// Turns the packed 0xRRGGBB words of one theme into the eleven-entry palette, so a test can
// compare a style against the exact colours it passed in.
std::array<Color32, 11> palette(bool dark) {
    const std::uint32_t light[] = {0xF4F3EF, 0xFFFFFF, 0xFFFFFF, 0x1C1C1A, 0x5C5B57, 0xA8A69F,
                                   0xE2E0DA, 0x0E6B5C, 0xE2F0EC, 0xFCE3A0, 0xFFFFFF};
    const std::uint32_t night[] = {0x141517, 0x1B1D20, 0x1F2124, 0xE8E6E1, 0xA9A7A1, 0x6B6A66,
                                   0x2E3136, 0x5CC9B2, 0x1D3631, 0x6B5512, 0x0B1F1B};
    std::array<Color32, 11> out;
    for (std::size_t i = 0; i < 11; ++i) {
        const std::uint32_t c = dark ? night[i] : light[i];
        // Each word is split into its top, middle and low bytes, for example 0x5C5B57 gives (0x5C,
        // 0x5B, 0x57), which is the entry the light-page test expects at index 4.
        out[i] = Color32::from_rgb(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    }
    return out;
}

// Base inputs for one theme: a UTF-8 document and the theme's palette, with every other field left
// at its default, so that each case below differs from these by exactly one field.
pageview::StyleInputs inputs(bool dark) {
    pageview::StyleInputs in;
    in.carrier = U'\u2003';
    in.carrier_em = 1;
    in.palette = palette(dark);
    in.dark = dark;
    in.charset = qr::read::TextCharset{qr::read::TextCharset::Utf8, 0};
    return in;
}

// The light style does not copy its palette wholesale: background and text colour are expected as
// white and black, while entries such as 4 and 9 keep the light palette values; the dark style
// takes the dark palette unchanged.
TEST(FrameStyle, LightPagesAreBlackOnTheWindowColourAndDarkPagesTakeThePalette) {
    const layout::PageStyle light = pageview::frame_page_style(inputs(false));
    const layout::PageStyle dark = pageview::frame_page_style(inputs(true));
    EXPECT_EQ(light.background(), Color32::from_rgb(255, 255, 255));
    EXPECT_EQ(light.text_colour(), Color32::BLACK);
    EXPECT_EQ(light.colours[4], Color32::from_rgb(0x5C, 0x5B, 0x57));
    EXPECT_EQ(light.colours[9], Color32::from_rgb(0xFC, 0xE3, 0xA0));
    EXPECT_EQ(dark.colours, palette(true));
    EXPECT_TRUE(dark.dark);
    // The index is streamed on failure, so a colour that both themes share is reported by its
    // position.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_NE(light.colours[i], dark.colours[i]) << i;
    EXPECT_NE(light, dark);
    // The light style's font size must equal the one derived from base 12 and a default TextSize,
    // so any text-size field that moves it also changes the style.
    EXPECT_EQ(light.font_px, layout::font_px(12, config::TextSize{}));
    EXPECT_EQ(light.carrier, U'\u2003');
}

TEST(FrameStyle, EveryInputThatChangesTheLookMakesADifferentStyle) {
    const layout::PageStyle base = pageview::frame_page_style(inputs(false));
    // Equal inputs must give an equal style, so each inequality below can come only from the one
    // field that its case changes.
    EXPECT_EQ(pageview::frame_page_style(inputs(false)), base);
    struct Case {
        const char* what;
        void (*change)(pageview::StyleInputs&);
    };
    // Each case names the change it makes, and the name is printed on failure; palette slot 10 and
    // the carrier are included because every input must reach the style's equality, not only those
    // that alter drawn colours.
    const Case cases[] = {
        {"ClearType turned on by a font build", [](pageview::StyleInputs& in) { in.layout_key.cleartype_on = true; }},
        {"a face found", [](pageview::StyleInputs& in) { in.layout_key.found[5] = true; }},
        {"a larger text size", [](pageview::StyleInputs& in) { in.text_size.step = 1; }},
        {"magnified", [](pageview::StyleInputs& in) { in.text_size.magnification = 2; }},
        {"another character set", [](pageview::StyleInputs& in) { in.charset = qr::read::TextCharset{}; }},
        {"no document", [](pageview::StyleInputs& in) { in.charset.reset(); }},
        {"an unused palette colour", [](pageview::StyleInputs& in) { in.palette[10] = Color32::from_rgb(1, 2, 3); }},
        {"the image carrier", [](pageview::StyleInputs& in) { in.carrier = U' '; }},
    };
    for (const Case& c : cases) {
        // Fresh inputs per case, so changes never accumulate from one case to the next.
        pageview::StyleInputs in = inputs(false);
        c.change(in);
        EXPECT_NE(pageview::frame_page_style(in), base) << c.what;
    }
}

TEST(FrameStyle, TheCharsetKindOfTheDocument) {
    using qr::read::TextCharset;
    struct Case {
        std::optional<TextCharset> charset;
        std::uint8_t kind, param;
    };
    // Expected kinds: windows-1252 and other single-byte sets give 1, UTF-8 gives 0, both UTF-16
    // byte orders give 2, multi-byte sets give 3 and carry their parameter (4 here), and no
    // document gives 0xFF.
    for (const Case c : {Case{TextCharset{TextCharset::Windows1252, 0}, 1, 0}, Case{TextCharset{TextCharset::SingleByte, 7}, 1, 0},
                         Case{TextCharset{TextCharset::Utf8, 0}, 0, 0}, Case{TextCharset{TextCharset::Utf16Be, 0}, 2, 0},
                         Case{TextCharset{TextCharset::Utf16Le, 0}, 2, 0}, Case{TextCharset{TextCharset::MultiByte, 4}, 3, 4},
                         Case{std::nullopt, 0xFF, 0}}) {
        pageview::StyleInputs in = inputs(false);
        in.charset = c.charset;
        const layout::PageStyle s = pageview::frame_page_style(in);
        EXPECT_EQ(s.charset_kind.kind, c.kind);
        // The parameter is checked only for kind 3, because the single-byte case passes 7 and
        // still expects param 0 to be irrelevant.
        if (c.kind == 3) {
            EXPECT_EQ(s.charset_kind.param, c.param);
        }
    }
    // Two multi-byte sets differ; the parameter of other kinds does not count.
    pageview::StyleInputs big5 = inputs(false), gb = inputs(false);
    big5.charset = TextCharset{TextCharset::MultiByte, 4};
    gb.charset = TextCharset{TextCharset::MultiByte, 3};
    EXPECT_NE(pageview::frame_page_style(big5), pageview::frame_page_style(gb));
    // Changing only the parameter of a UTF-8 style (kind 0) must still leave the two styles equal.
    layout::PageStyle a = pageview::frame_page_style(inputs(false)), b = a;
    b.charset_kind.param = 9;
    EXPECT_EQ(a, b);
}

}  // namespace
