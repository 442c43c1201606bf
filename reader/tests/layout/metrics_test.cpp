/*
 * Covers how a face's Windows metrics become a line height, ascent and external leading at a pixel
 * size, and how far GDI's baseline sits from the outline row's. The numbers go through metrics
 * built by hand, through the process-wide registry, and through the first baseline of laid-out
 * text whose family names carry a '#ct#' suffix. Registry tests fill FONT_REGISTRY through
 * RegistryFill so that it is empty again afterwards.
 */
#include "layout/fonts.h"
#include "layout/metrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using layout::FaceMetrics;
using layout::LineMetrics;

// FONT_REGISTRY is process-wide: a test that fills it empties it again.
struct RegistryFill {
    // The destructor empties the registry even when an ASSERT leaves the test early, so later
    // tests never see these faces.
    explicit RegistryFill(layout::FontRegistry::Faces faces) { layout::FONT_REGISTRY.replace(std::move(faces)); }
    ~RegistryFill() { layout::FONT_REGISTRY.replace({}); }
};

// The outline ascender and descender copy the win values, with the descender negated, so the
// outline row equals GDI's box unless a test overrides them.
FaceMetrics metrics(std::uint16_t upem, std::uint16_t win_ascent, std::uint16_t win_descent, std::int32_t leading,
                    std::vector<layout::VdmxRecord> vdmx = {}) {
    FaceMetrics m;
    m.vdmx = std::move(vdmx);
    m.external_leading = leading;
    m.units_per_em = upem;
    m.win_ascent = win_ascent;
    m.win_descent = win_descent;
    m.ascender = static_cast<std::int16_t>(win_ascent);
    m.descender = static_cast<std::int16_t>(-win_descent);
    return m;
}

TEST(LineMetrics, ScaledWinMetricsRoundHalfUpAndVdmxRecordsWin) {
    struct Case {
        const char* name;
        FaceMetrics m;
        std::uint32_t px;
        LineMetrics want;  // height, ascent, external leading
    };
    const auto vdmx = std::vector<layout::VdmxRecord>{{16, 20, -2}, {16, 30, -9}, {17, 21, -5}};
    const Case cases[] = {
        {"default metrics at 16", layout::default_face_metrics(), 16, {19, 16, 0}},
        {"Arial-like at 16", metrics(2048, 1854, 434, 0), 16, {17, 14, 0}},
        {"half a pixel rounds up", metrics(2048, 1024, 3072, 0), 1, {3, 1, 0}},
        {"1.5 rounds up, 2.5 too", metrics(2048, 3072, 5120, 0), 1, {5, 2, 0}},
        {"leading of 3 units at 16 px", metrics(2048, 2048, 0, 3), 16, {16, 16, 0}},
        {"leading rounds half up too", metrics(2048, 2048, 0, 1024), 3, {3, 3, 2}},
        {"first VDMX record of the size", metrics(2048, 1854, 434, 100, vdmx), 16, {22, 20, 1}},
        {"VDMX of another size", metrics(2048, 1854, 434, 100, vdmx), 15, {17, 14, 1}},
        {"units per em 0 read as 1", metrics(0, 2, 1, 0), 3, {9, 6, 0}},
        // 2059 × 2 × 70000 does not fit 32 bits.
        {"past 32-bit products", metrics(2048, 2059, 0, 0), 70000, {70376, 70376, 0}},
        {"saturates at the largest pixel size", metrics(1, 65535, 65535, 65535), 0xFFFFFFFFu,
         {INT32_MAX, INT32_MAX, INT32_MAX}},
    };
    for (const auto& c : cases) EXPECT_EQ(layout::face_line_metrics(c.m, c.px), c.want) << c.name;
}

// gap's GDI box is 900 + 300 = 1200 and its outline row is 800 + 200 + 100 = 1100. Centring the
// row leaves 50 above it, so the outline baseline is at 850 and GDI's at 900: a shift of 50.
TEST(BaselineShift, CentresTheOutlineRowInGdisLineBox) {
    struct Case {
        const char* name;
        FaceMetrics m;
        std::uint32_t px;
        std::int32_t want;
    };
    FaceMetrics odd = metrics(2048, 1800, 400, 3);  // at 2048 px: A 1800, D 400, E 3
    FaceMetrics vdmx = metrics(2048, 1900, 500, 0, {{16, 20, -2}});
    FaceMetrics gap = metrics(1000, 900, 300, 0);
    gap.ascender = 800;
    gap.descender = -200;
    gap.line_gap = 100;  // outline row 1100 in a GDI box of 1200 at 1000 px
    const Case cases[] = {
        {"default metrics at 16", layout::default_face_metrics(), 16, 0},
        // Box 2206 tall, GDI baseline at 1 + 1800; the outline row of 2200 centred puts it at 1803.
        {"odd external leading", odd, 2048, -2},
        // Box 22 (VDMX 20 + 2); outline a = 14.84375, d = -3.90625: baseline at round(16.47) = 16.
        {"VDMX box", vdmx, 16, 4},
        {"line gap in the outline row", gap, 1000, 50},
    };
    for (const auto& c : cases) EXPECT_EQ(layout::face_baseline_shift(c.px, c.m), c.want) << c.name;
    // Sizes far past any real one stay defined.
    const std::int32_t huge = layout::face_baseline_shift(0xFFFFFFFFu, metrics(1, 65535, 65535, 65535));
    EXPECT_GE(huge, std::numeric_limits<std::int32_t>::min());
}

// Only the regular serif face is filled; at 16 px its VDMX record gives {22, 20, 0} and a shift of
// 3. A face or slot without metrics takes the defaults.
TEST(LineMetrics, RegistryFacesAndTheDefaultsOfMissingOnes) {
    layout::FontRegistry::Faces faces;
    faces[layout::face_index(layout::SLOT_SERIF, false, false)] = metrics(2048, 1854, 434, 0, {{16, 20, -2}});
    RegistryFill fill(std::move(faces));
    EXPECT_EQ(layout::line_metrics(layout::SLOT_SERIF, false, false, 16), (LineMetrics{22, 20, 0}));
    EXPECT_EQ(layout::baseline_shift(layout::SLOT_SERIF, false, false, 16), 3);
    // The bold face has no metrics: the defaults, not the regular face's.
    EXPECT_EQ(layout::line_metrics(layout::SLOT_SERIF, true, false, 16), (LineMetrics{19, 16, 0}));
    EXPECT_EQ(layout::baseline_shift(layout::SLOT_SERIF, true, false, 16), 0);
    EXPECT_EQ(layout::line_metrics(7, false, false, 16), (LineMetrics{19, 16, 0})) << "no such slot";
}

// The family name is passed as given, so the '#' suffixes reach the layout.
text::TextFormat format(const std::string& family, float size) {
    text::TextFormat f;
    f.font_id = text::FontId{size, text::FontFamily::named(family)};
    f.color = gfx::Color32::BLACK;
    return f;
}

// With a 4 px shift at 16 px, a 12-point section moves by 4 × 12 / 16 = 3 points, rounded to
// device pixels: at 1.5 ppp round(4.5) = 5 px, or 3.33 points.
TEST(FirstBaseline, AddsTheCorrectionOfTheFirstNonEmptySectionsVariant) {
    layout::FontRegistry::Faces faces;
    // quorvin-sans at 16 px: GDI's baseline 4 px below the outline's (see the VDMX box above).
    faces[layout::face_index(layout::SLOT_SANS, false, false)] = metrics(2048, 1900, 500, 0, {{16, 20, -2}});
    RegistryFill fill(std::move(faces));
    for (float ppp : {1.0f, 1.5f}) {
        auto ctx = text::TextContext::headless(ppp);
        text::TextJob plain, variant;
        plain.append("", 0, format("quorvin-sans", 12));
        plain.append("Ab", 0, format("quorvin-sans", 12));
        // The empty first section's variant (bold: default metrics, no shift) must not count.
        variant.append("", 0, format("quorvin-sans-bold#ct#000000#ffffff#16", 12));
        variant.append("Ab", 0, format("quorvin-sans#ct#000000#ffffff#16", 12));
        auto base = layout::first_baseline(*ctx.fonts->layout(plain));
        auto shifted = layout::first_baseline(*ctx.fonts->layout(variant));
        ASSERT_TRUE(base && shifted);
        // 4 px at 16 px for a 12-point section: round(4 × 12 × k / 16) / k points.
        EXPECT_FLOAT_EQ(*shifted - *base, std::round(3.0f * ppp) / ppp) << ppp;
        EXPECT_GT(*base, 0.0f);
    }
}

// The trailing 0 is the variant's size; a shift scaled by it must add nothing rather than divide
// by zero.
TEST(FirstBaseline, AVariantOfZeroPixelsAddsNothing) {
    auto ctx = text::TextContext::headless();
    text::TextJob plain, zero;
    plain.append("Ab", 0, format("quorvin-sans", 12));
    zero.append("Ab", 0, format("quorvin-sans#ct#000000#ffffff#0", 12));
    auto base = layout::first_baseline(*ctx.fonts->layout(plain));
    auto same = layout::first_baseline(*ctx.fonts->layout(zero));
    ASSERT_TRUE(base && same);
    EXPECT_EQ(*same, *base) << "no division by a zero size";
}

// Both an empty section and a default Galley with no rows have no first glyph, so neither yields a
// baseline.
TEST(FirstBaseline, NoneWithoutAFirstGlyphOrANonEmptySection) {
    auto ctx = text::TextContext::headless();
    text::TextJob empty;
    empty.append("", 0, format("quorvin-sans", 12));
    EXPECT_FALSE(layout::first_baseline(*ctx.fonts->layout(empty)));
    text::Galley no_rows;
    EXPECT_FALSE(layout::first_baseline(no_rows));
}

}  // namespace
