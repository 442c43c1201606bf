/*
 * Pins down how text styles become fonts. font_px turns a document size byte and a TextSize
 * (absolute flag, step, magnification) into pixels. font_variant turns a TextStyle, inherited
 * colours, a link flag and a PageStyle into a family, colours, size, line height, underline and
 * strike. With ClearType on and a face found and drawn by GDI, the family is a variant name: slot
 * family, "#ct", text colour, background colour and pixel size. cleartype_variant parses such
 * names back, and VARIANT_REGISTRY shares one string per name and starts over once full.
 */
#include "layout/fonts.h"
#include "layout/variants.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using config::TextSize;
using gfx::Color32;
using layout::font_px;
using qr::read::props::Rgb;
using qr::read::props::TextStyle;

// Each case agrees with the rule rebuilt in the next test; e.g. size 17 at step 0 gives 17 × 144 +
// 52 = 2500, /100 = 25 points, then (8 × 25 + 3) / 6 = 33 px.
TEST(FontPx, ExamplesOfTheSizeRules) {
    struct Case {
        std::uint8_t size;
        TextSize scale;
        float px;
    };
    const Case cases[] = {
        {0, {false, 2, 0}, 16},   // 12 points at the normal step
        {10, {false, 2, 0}, 13},  // 40/3 = 13.3
        {11, {false, 2, 0}, 15},  // 44/3 = 14.7
        {17, {false, 0, 1}, 33},  // 24.48 points round up to 25
        {2, {false, 1, 1}, 4},    // 2.4 points round up to 3
        {12, {false, 4, 1}, 11},  // 8 points
        {99, {true, 7, 4}, 27},   // 5 points × 4 = 20
        {12, {false, 2, 9}, 64},  // magnification 9 counts as 4
        {12, {false, 10, 1}, 16}, // only the step's three bits count: 10 is step 2
        {1, {false, 7, 1}, 1},    // never below 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(font_px(c.size, c.scale), c.px)
            << int(c.size) << " step " << int(c.scale.step) << " mag " << int(c.scale.magnification);
}

// The rules as the sizes are defined: 1.2 per step around the normal step 2 in exact fractions, the
// two larger steps rounding up from 0.48 and 0.4 of a point, the others down; then 4/3 pixel per
// point rounded to the nearest.
TEST(FontPx, EveryStepMagnificationAndSizeFollowsTheRule) {
    // Walks all 2 × 8 × 10 × 256 inputs and rebuilds each expected size in integer arithmetic, so
    // float rounding cannot hide an off-by-one in font_px.
    for (int absolute = 0; absolute < 2; ++absolute)
        for (std::uint8_t step = 0; step < 8; ++step)
            for (std::uint8_t mag = 0; mag < 10; ++mag)
                for (int size = 0; size < 256; ++size) {
                    // A size byte of 0 stands for 12 points.
                    const std::uint64_t s = size == 0 ? 12 : static_cast<std::uint64_t>(size);
                    std::uint64_t pt;
                    if (absolute) {
                        pt = layout::ABSOLUTE_SIZES[step];
                    } else if (step == 0) {
                        pt = (s * 144 + 52) / 100;  // s × 1.2² + 0.52
                    } else if (step == 1) {
                        pt = (s * 12 + 6) / 10;  // s × 1.2 + 0.6
                    } else {
                        // From step 2 up each step multiplies by 5/6, floored once at the end: 12
                        // points at step 4 give 12 × 25 / 36 = 8.
                        std::uint64_t num = s, den = 1;
                        for (int k = 2; k < step; ++k) num *= 5, den *= 6;
                        pt = num / den;
                    }
                    // Magnification is clamped to 1..4, so 0 acts as 1 and 9 as 4.
                    const std::uint64_t d = std::clamp<std::uint64_t>(mag, 1, 4) * pt;
                    // (8d + 3) / 6 is 4d/3 rounded to the nearest pixel, and 8d + 3 is odd so no
                    // tie can occur; 12 points give 99 / 6 = 16, and a result of 0 is raised to 1.
                    const auto want = static_cast<float>(std::max<std::uint64_t>((8 * d + 3) / 6, 1));
                    ASSERT_EQ(font_px(static_cast<std::uint8_t>(size), {absolute != 0, step, mag}), want)
                        << "absolute " << absolute << " step " << int(step) << " mag " << int(mag) << " size " << size;
                }
    for (std::uint8_t step = 0; step < 8; ++step) {
        // The 12-point table is the relative rule at 12 points.
        EXPECT_EQ(font_px(12, {false, step, 1}), font_px(layout::TWELVE_POINT_SIZES[step], {false, 2, 1}));
        // 96 × 1.2^(2 − step) rounded down, in exact fractions.
        std::uint64_t num = 96, den = 1;
        // Steps below 2 grow by 6/5 each, steps above shrink by 5/6: step 0 gives 96 × 36 / 25 =
        // 138, step 3 gives 96 × 5 / 6 = 80.
        for (int k = step; k < 2; ++k) num *= 6, den *= 5;
        for (int k = 2; k < step; ++k) num *= 5, den *= 6;
        EXPECT_EQ(layout::SIZE_STEP_FACTORS[step], num / den) << int(step);
    }
}

// A page style with ClearType on and every face found and drawn by GDI.
layout::PageStyle style_on(bool dark = false) {
    layout::PageStyle s;
    // These page colours end up in the variant names: a light page gives text 000000 on ffffff, a
    // dark one e8e6e1 on 1f2124.
    s.colours[layout::COLOUR_PAGE_BACKGROUND] = dark ? Color32::from_rgb(0x1f, 0x21, 0x24) : Color32::WHITE;
    s.colours[layout::COLOUR_TEXT] = dark ? Color32::from_rgb(0xe8, 0xe6, 0xe1) : Color32::BLACK;
    s.dark = dark;
    // ClearType on together with every face found is what makes font_variant hand out "#ct"
    // variant names.
    s.layout_key.cleartype_on = true;
    s.layout_key.found.fill(true);
    return s;
}

// Leaving size at 0 means 12 points, which is 16 px at the default text size.
TextStyle text_style(std::uint8_t family, std::uint8_t size = 0) {
    TextStyle t;
    t.font_family = family;
    t.font_size = size;
    return t;
}

TEST(FontVariant, FacesFromFamilyCodesAndStyleFlags) {
    struct Case {
        const char* name;
        TextStyle style;
        const char* family;
    };
    TextStyle bold_italic_b = text_style(2);
    bold_italic_b.bold = true;
    bold_italic_b.italic_b = true;
    TextStyle mono_italic = text_style(1);
    mono_italic.italic = true;
    // Codes 3 and 4 both fall to the default family, and italic_b turns on italic just as italic
    // does.
    const Case cases[] = {
        {"code 0: sans", text_style(0), "quorvin-sans"},
        {"code 1: mono", mono_italic, "quorvin-mono-italic"},
        {"bold and the second italic flag", bold_italic_b, "quorvin-serif-bold-italic"},
        {"code 3: default", text_style(3), "quorvin-default"},
        {"code 4: default", text_style(4), "quorvin-default"},
    };
    // ClearType stays off here, so families are plain slot names with no variant suffix.
    layout::PageStyle off;
    off.layout_key.found.fill(true);
    for (const auto& c : cases) {
        auto v = layout::font_variant(c.style, std::nullopt, std::nullopt, false, off);
        ASSERT_TRUE(v.family) << c.name;
        EXPECT_EQ(*v.family, c.family) << c.name;
        EXPECT_EQ(v.size_px, 16.0f) << c.name;
        EXPECT_FALSE(v.simulated_italic) << c.name;
    }
}

TEST(FontVariant, ItalicOfAMissingFaceIsSimulated) {
    layout::PageStyle s = style_on();
    // Tahoma-like: regular and bold found, both italics missing.
    s.layout_key.found[layout::face_index(layout::SLOT_SANS, false, true)] = false;
    s.layout_key.found[layout::face_index(layout::SLOT_SANS, true, true)] = false;
    TextStyle t = text_style(0);
    t.italic = true;
    // The italic face is missing, so it is simulated and the family stays the plain italic slot
    // name rather than a "#ct" name.
    auto italic = layout::font_variant(t, std::nullopt, std::nullopt, false, s);
    EXPECT_TRUE(italic.simulated_italic);
    EXPECT_EQ(*italic.family, "quorvin-sans-italic") << "a missing face is never a ClearType variant";
    t.bold = true;
    EXPECT_TRUE(layout::font_variant(t, std::nullopt, std::nullopt, false, s).simulated_italic);
    // The bold upright face is found, so nothing is simulated.
    t.italic = false;
    EXPECT_FALSE(layout::font_variant(t, std::nullopt, std::nullopt, false, s).simulated_italic);
}

TEST(FontVariant, ColoursAndTheVariantName) {
    const Color32 red = Color32::from_rgb(0xc0, 0x10, 0x20), grey = Color32::from_rgb(0x40, 0x40, 0x40);
    const Color32 blue = Color32::from_rgb(0, 0, 0xff), yellow = Color32::from_rgb(0xff, 0xee, 0);
    TextStyle coloured = text_style(0, 12);
    coloured.colours.text = Rgb{0xc0, 0x10, 0x20};
    coloured.colours.background = Rgb{0xff, 0xee, 0};
    TextStyle on_page = text_style(0, 12);
    on_page.colours.background = Rgb{0xff, 0xff, 0xff};
    struct Case {
        const char* name;
        TextStyle style;
        std::optional<Color32> inherited_text, inherited_background;
        bool dark;
        Color32 text, background;
        const char* family;
    };
    // The name's background is the style's own, else the inherited one, else the page's; the
    // returned background is transparent unless the style's own background differs from the
    // page's, and a dark page replaces both colours with its own.
    const Case cases[] = {
        {"own colours", coloured, blue, grey, false, red, yellow, "quorvin-sans#ct#c01020#ffee00#16"},
        {"inherited colours", text_style(0, 12), blue, grey, false, blue, Color32::TRANSPARENT,
         "quorvin-sans#ct#0000ff#404040#16"},
        {"page defaults", text_style(0, 12), std::nullopt, std::nullopt, false, Color32::BLACK, Color32::TRANSPARENT,
         "quorvin-sans#ct#000000#ffffff#16"},
        {"a background equal to the page's is none", on_page, std::nullopt, Color32::WHITE, false, Color32::BLACK,
         Color32::TRANSPARENT, "quorvin-sans#ct#000000#ffffff#16"},
        {"dark theme ignores document colours", coloured, blue, grey, true, Color32::from_rgb(0xe8, 0xe6, 0xe1),
         Color32::TRANSPARENT, "quorvin-sans#ct#e8e6e1#1f2124#16"},
    };
    for (const auto& c : cases) {
        auto v = layout::font_variant(c.style, c.inherited_text, c.inherited_background, false, style_on(c.dark));
        EXPECT_EQ(v.text_colour, c.text) << c.name;
        EXPECT_EQ(v.background, c.background) << c.name;
        EXPECT_EQ(*v.family, c.family) << c.name;
        EXPECT_EQ(v.size_px, 16.0f) << c.name;
    }
    // One shared string per name, so the toolkit sees one family object.
    auto a = layout::font_variant(coloured, blue, grey, false, style_on());
    auto b = layout::font_variant(coloured, std::nullopt, std::nullopt, false, style_on());
    EXPECT_EQ(a.family.get(), b.family.get());
}

TEST(FontVariant, FacesGdiDoesNotDrawKeepTheirSlotFamily) {
    layout::PageStyle s = style_on();
    // Only the regular sans face is marked as drawn by the toolkit, so sans gets its plain family
    // while mono still gets a variant.
    s.layout_key.toolkit_drawn[layout::face_index(layout::SLOT_SANS, false, false)] = true;
    EXPECT_EQ(*layout::font_variant(text_style(0), std::nullopt, std::nullopt, false, s).family, "quorvin-sans");
    EXPECT_EQ(*layout::font_variant(text_style(1), std::nullopt, std::nullopt, false, s).family,
              "quorvin-mono#ct#000000#ffffff#16");
}

TEST(FontVariant, LineHeightsUnderlinesAndStrikeThrough) {
    // Default metrics at 13 px (10 points): ascent 13, descent 3.
    TextStyle plain = text_style(0, 10), sup = plain, sub = plain, both = plain;
    sup.superscript = true;
    sub.subscript = true;
    both.superscript = both.subscript = true;
    const layout::PageStyle s = style_on();
    auto height = [&](const TextStyle& t) {
        return layout::font_variant(t, std::nullopt, std::nullopt, false, s).line_height_px;
    };
    // A plain 13 px line is 16 px high.
    EXPECT_EQ(height(plain), 16.0f);
    // Superscript adds 7 and subscript 5, each an integer division; with both flags set the
    // superscript's height is used.
    EXPECT_EQ(height(sup), 23.0f);   // + 78 / 10
    EXPECT_EQ(height(sub), 21.0f);   // + 78 / 15
    EXPECT_EQ(height(both), 23.0f);  // superscript wins

    TextStyle u = text_style(0, 12), lu = u;
    u.underline = true;
    lu.link_underline = true;
    using layout::Underline;
    // The underline flag alone gives Plain; it gives Link when the call's link argument or the
    // style's link_underline is also set, and link_underline without the underline flag gives
    // None.
    EXPECT_EQ(layout::font_variant(u, std::nullopt, std::nullopt, false, s).underline, Underline::Plain);
    EXPECT_EQ(layout::font_variant(u, std::nullopt, std::nullopt, true, s).underline, Underline::Link);
    lu.underline = true;
    EXPECT_EQ(layout::font_variant(lu, std::nullopt, std::nullopt, false, s).underline, Underline::Link);
    lu.underline = false;
    EXPECT_EQ(layout::font_variant(lu, std::nullopt, std::nullopt, true, s).underline, Underline::None);

    TextStyle strike = text_style(0, 12);
    strike.strike_through = true;
    strike.colours.text = Rgb{1, 2, 3};
    auto v = layout::font_variant(strike, std::nullopt, std::nullopt, false, s);
    // The strike is size_px / 18 wide with a floor of one pixel, and it takes the style's text
    // colour.
    EXPECT_EQ(v.strike_width, 1.0f);  // 16 / 18 is below one pixel
    EXPECT_EQ(v.strike_colour, Color32::from_rgb(1, 2, 3));
    strike.font_size = 200;
    // Size 200 at step 2 is 200 points, (1600 + 3) / 6 = 267 px, so the width is 267 / 18, about
    // 14.8.
    EXPECT_FLOAT_EQ(layout::font_variant(strike, std::nullopt, std::nullopt, false, s).strike_width, 267.0f / 18);
    // Without strike_through the width is 0.
    EXPECT_EQ(layout::font_variant(text_style(0), std::nullopt, std::nullopt, false, s).strike_width, 0.0f);
}

TEST(CleartypeVariant, ParsesVariantNamesOnly) {
    auto v = layout::cleartype_variant("quorvin-mono#ct#ffffff#000000#12");
    ASSERT_TRUE(v);
    // Fields in order: text colour, background, size, slot, bold, italic; mono is slot 3.
    EXPECT_EQ(*v, (layout::CleartypeVariant{Color32::WHITE, Color32::BLACK, 12, 3, 0, 0}));
    // Hex digits of either case are accepted, and the size may reach 4294967295.
    auto mixed = layout::cleartype_variant("quorvin-serif-bold-italic#ct#AbCdEf#00ff00#4294967295");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed,
              (layout::CleartypeVariant{Color32::from_rgb(0xab, 0xcd, 0xef), Color32::from_rgb(0, 0xff, 0),
                                        4294967295u, 1, 1, 1}));
    // Each name breaks one rule: field count, six hex digits, a plain decimal size within 32 bits,
    // a known slot family, or the lower-case "#ct" marker.
    for (const char* name : {
             "quorvin-mono#ct#ffffff#000000#12#x",     // a fourth field
             "quorvin-mono#ct#fffff#000000#12",        // five digits
             "quorvin-mono#ct#ffffff#000000#",         // no size
             "other#ct#ffffff#000000#12",              // not a slot family
             "quorvin-mono#ct#ffffff#000000#4294967296",  // past 32 bits
             "quorvin-mono#ct#ffffff#000000#+12",
             "quorvin-mono#ct#ffffff#00000g#12",
             "quorvin-mono#ct#ffffff",
             "quorvin-mono",
             "quorvin-mono-bold#CT#ffffff#000000#12",
             "",
         })
        EXPECT_FALSE(layout::cleartype_variant(name)) << name;
    // "0x1234" has six characters, but the x is not a hex digit, so it is rejected.
    EXPECT_FALSE(layout::parse_rgb_hex("0x1234"));
    EXPECT_EQ(layout::parse_rgb_hex("0A0b0C"), Color32::from_rgb(10, 11, 12));
}

TEST(CleartypeVariant, NamesOfEveryFaceRoundTrip) {
    const Color32 text = Color32::from_rgb(0x12, 0x34, 0x56), background = Color32::from_rgb(0xfe, 0xdc, 0xba);
    // Every family code, every bold and italic mix, and sizes including 0 and 255 must survive the
    // trip through a name and back.
    for (std::uint8_t code : {0, 1, 2, 3})
        for (int style = 0; style < 4; ++style)
            for (std::uint8_t size : {0, 1, 9, 255}) {
                TextStyle t = text_style(code, size);
                t.bold = style & 1;
                t.italic = style & 2;
                t.colours = {Rgb{0x12, 0x34, 0x56}, Rgb{0xfe, 0xdc, 0xba}};
                const layout::PageStyle s = style_on();
                auto v = layout::font_variant(t, std::nullopt, std::nullopt, false, s);
                auto parsed = layout::cleartype_variant(*v.family);
                ASSERT_TRUE(parsed) << *v.family;
                // Family code 0 (sans) is slot 2, 1 (mono) slot 3, 2 (serif) slot 1, and the
                // default is slot 0.
                const std::uint8_t slot = code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 1 : 0;
                EXPECT_EQ(*parsed, (layout::CleartypeVariant{text, background, static_cast<std::uint32_t>(v.size_px),
                                                             slot, static_cast<std::uint8_t>(style & 1),
                                                             static_cast<std::uint8_t>(style >> 1)}))
                    << *v.family;
                // The size in the name is font_px at the page's text size.
                EXPECT_EQ(v.size_px, font_px(size, s.text_size));
            }
}

TEST(VariantRegistry, StartsOverAfterItsLimit) {
    fixtures::LogCapture log;
    // Reading the flag clears it, so a restart left over from an earlier test is not counted here.
    layout::VARIANT_REGISTRY.take_started_over();
    TextStyle t = text_style(0, 12);
    const layout::PageStyle s = style_on();
    std::size_t before = 0;
    bool restarted = false;
    // Distinct names by text colour until the registry is full and takes one more.
    for (std::uint32_t i = 0; i < 2 * layout::VariantRegistry::MAX_CLEARTYPE_VARIANTS && !restarted; ++i) {
        t.colours.text = Rgb{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 7};
        before = layout::VARIANT_REGISTRY.size();
        auto v = layout::font_variant(t, std::nullopt, std::nullopt, false, s);
        restarted = layout::VARIANT_REGISTRY.take_started_over();
        if (restarted) {
            // The restart comes when a new name arrives while 1024 are held, and only that name is
            // kept.
            EXPECT_EQ(before, 1024u);
            EXPECT_EQ(layout::VARIANT_REGISTRY.size(), 1u) << "only the new name";
            // The new name is registered: asked again, the same string comes back.
            EXPECT_EQ(layout::font_variant(t, std::nullopt, std::nullopt, false, s).family.get(), v.family.get());
        }
    }
    ASSERT_TRUE(restarted);
    EXPECT_FALSE(layout::VARIANT_REGISTRY.take_started_over()) << "the flag is cleared once read";
    auto lines = log.lines();
    // A restart logs exactly one line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cleartype: 1024 variants, the registry starts over"), 1);
}

}  // namespace
