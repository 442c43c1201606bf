// The rasteriser's premultiplied images, laid over their background, against what GDI itself draws for the
// same run into a surface of the test's own.
#include "cleartype/runs.h"
#include "cleartype/strings.h"
#include "layout/fonts.h"
#include "layout/metrics.h"

#include "support/cleartype_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace cleartype;

// The run is drawn with its pen at (PEN_X, BASELINE) on a W × H surface, so it has 40 pixels to
// its left and 70 above its baseline for ink that reaches past the pen.
constexpr int W = 240, H = 120, PEN_X = 40, BASELINE = 70;

// The run drawn by GDI at (PEN_X, BASELINE) on a W × H surface filled with the background; 0x00RRGGBB rows.
std::vector<std::uint32_t> gdi_drawing(GdiState& state, std::uint8_t face, std::uint32_t px, std::string_view run,
                                       gfx::Color32 text, gfx::Color32 background) {
    // GDI's 32-bit DIB pixels are 0x00RRGGBB, so the background is packed with red highest: white
    // gives 0x00FFFFFF.
    const std::uint32_t fill = std::uint32_t{background.r} << 16 | std::uint32_t{background.g} << 8 | background.b;
    std::vector<std::uint32_t> out;
    // `face` packs slot and style as slot * 4 + style: face 10 is slot 2, style 2.
    const auto font = state.font(face / 4, face % 4, px);
    // An empty result fails the caller's size check rather than comparing against nothing.
    if (!font) return out;
    const gdi::Object previous_font = gdi::select_object(state.dc(), font->font);
    std::uint32_t* bits = nullptr;
    // The negative height asks for a top-down bitmap, so row 0 is the top and `bits[y * W + x]`
    // matches the test's y index.
    const gdi::Bitmap dib = gdi::create_dib_section(state.dc(), gdi::BitmapInfo{W, -H, 32}, &bits);
    const gdi::Object previous_bitmap = gdi::select_object(state.dc(), dib);
    // Starting from the background means every pixel GDI leaves alone compares against the
    // background the answer is composited over.
    std::fill(bits, bits + W * H, fill);
    // Text colour takes the opposite byte order, 0x00BBGGRR, from the DIB's pixels.
    gdi::set_text_color(state.dc(), std::uint32_t{text.r} | std::uint32_t{text.g} << 8 | std::uint32_t{text.b} << 16);
    const std::u16string units = to_utf16(run);
    // The pixels are copied only when drawing succeeds; on failure `out` stays empty.
    if (gdi::ext_text_out(state.dc(), PEN_X, BASELINE, 0, nullptr, units.data(),
                          static_cast<std::uint32_t>(units.size()), nullptr))
        out.assign(bits, bits + W * H);
    // The DIB is selected out before it is deleted, since GDI will not delete a bitmap still
    // selected into a DC; the old font goes back so the shared DC is left as it was found.
    gdi::select_object(state.dc(), previous_bitmap);
    gdi::delete_object(dib);
    gdi::select_object(state.dc(), previous_font);
    return out;
}

// Each of the 64 combinations is rasterised and also drawn directly by GDI. The answer, composited
// over the background, must match GDI's pixel to within 1 per channel.
TEST(ClearTypeDifferential, AnswersOverTheirBackgroundGiveBackWhatGdiDrew) {
    fixtures::GdiSettings settings(fixtures::GdiSettings::Installed::ProgramFolder);
    auto shared = fixtures::default_shared();
    ASSERT_NE(shared, nullptr);
    struct Colours {
        gfx::Color32 text, background;
    };
    // Both dark-on-light and light-on-dark are covered, since premultiplying treats them
    // differently.
    const Colours colours[] = {{gfx::Color32::BLACK, gfx::Color32::WHITE}, {gfx::Color32::WHITE, gfx::Color32::BLACK}};
    const char* runs[] = {"Quorvin", "fig.", "Wj", "\u00c5\u00e7\u00df"};
    // Counts completed comparisons, so a loop that silently runs short is caught.
    int compared = 0;
    for (const Colours& c : colours)
        for (std::uint8_t face : {0, 5, 10, 15})
            for (std::uint32_t px : {11u, 16u})
                for (const char* run : runs) {
                    SCOPED_TRACE(std::string(run) + " face " + std::to_string(face) + " at " + std::to_string(px) +
                                 (c.text == gfx::Color32::BLACK ? ", black on white" : ", white on black"));
                    // The variant family carries the colours and pixel size that rasterize draws
                    // with.
                    const auto family = fixtures::variant(std::string(layout::SLOT_FAMILY_NAMES[face]), c.text,
                                                          c.background, px);
                    const auto answer = rasterize(*shared, text::GlyphRequest{run, family, static_cast<float>(px)});
                    ASSERT_TRUE(answer);
                    std::vector<std::uint32_t> drawn;
                    {
                        // gdi_drawing uses the shared state's DC and font cache, so it takes the
                        // same mutex rasterize takes.
                        std::lock_guard lock(shared->mutex);
                        drawn = gdi_drawing(*shared->state, face, px, run, c.text, c.background);
                    }
                    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(W * H));

                    // Back to GDI's baseline from the toolkit's.
                    const int left = PEN_X + static_cast<int>(answer->offset_px.x);
                    // The answer is placed from the toolkit's baseline; subtracting the face's
                    // baseline_shift gives GDI's, where the surface was drawn. `face & 1` and
                    // `face & 2` split the style into its two flags.
                    const int top = BASELINE + static_cast<int>(answer->offset_px.y) -
                                    layout::baseline_shift(face / 4, face & 1, (face & 2) != 0, px);
                    const int bg[3] = {c.background.r, c.background.g, c.background.b};
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            const std::uint32_t p = drawn[static_cast<std::size_t>(y) * W + x];
                            const int want[3] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
                            int got[3] = {bg[0], bg[1], bg[2]};
                            // Pixels outside the answer's image keep the background, so stray ink
                            // GDI drew outside the answer's box shows up as a mismatch.
                            const int ix = x - left, iy = y - top;
                            if (ix >= 0 && iy >= 0 && ix < int(answer->width) && iy < int(answer->height)) {
                                std::uint8_t q[4];
                                // q holds the pixel's bytes in memory order, with alpha in q[3].
                                std::memcpy(q, &answer->rgba_premultiplied[std::size_t(iy) * answer->width + ix], 4);
                                // Composites premultiplied over the background: q + (255 - a) /
                                // 255 · bg, rounded. For q = (0,0,0,127) on white that is 128 +
                                // 0.5, giving 128.
                                for (int k = 0; k < 3; ++k) got[k] = int(q[k] + (255.0 - q[3]) / 255.0 * bg[k] + 0.5);
                            }
                            // A difference of 1 per channel is allowed for rounding.
                            for (int k = 0; k < 3; ++k)
                                ASSERT_LE(std::abs(got[k] - want[k]), 1) << "pixel " << x << "," << y << " channel " << k;
                        }
                    ++compared;
                }
    // 2 colour pairs × 4 faces × 2 sizes × 4 runs.
    EXPECT_EQ(compared, 2 * 4 * 2 * 4);
}

}  // namespace
