/*
 * Checks app::icon_button's fill for six button kinds in three states (at rest, hovered and
 * disabled) by rasterizing each frame's draw data and counting the pixels unlike the expected
 * colour. Each kind and state gets a fresh harness with the light palette. It draws one 80 by 36
 * button at (10, 10) and settles before any pointer input. The hovered and disabled states also
 * check the cursor and the tooltip, and that pressing a disabled button reports no click.
 */
#include "app/buttons.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"
#include "view/icons.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

using app::ButtonKind;

// Each kind at rest, hovered and disabled: the fill seen beside the icon,
// clear of its icon, over the window's white.
TEST(ButtonKinds, FillsAtRestHoveredAndDisabled) {
    const view::UiPalette& p = view::LIGHT_PALETTE;
    const gfx::Color32 white = gfx::Color32::WHITE, surface = p[view::Tone::Surface], soft = p[view::Tone::AccentSoft],
                       accent = p[view::Tone::Accent];
    const auto half_over_white = [](gfx::Color32 c) {
        // Averages each channel with 255, rounding down, so 100 becomes 177; this is the disabled
        // fill expected for the tinted kinds.
        const auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 255) / 2); };
        return gfx::Color32{h(c.r), h(c.g), h(c.b), 255};
    };
    struct Case {
        ButtonKind kind;
        gfx::Color32 rest, hovered, disabled;
    };
    const Case cases[] = {
        {ButtonKind::Plain, white, soft, white},
        {ButtonKind::Outlined, surface, soft, surface},
        {ButtonKind::SoftAccent, soft, soft, half_over_white(soft)},
        {ButtonKind::Accent, accent, accent, half_over_white(accent)},
        {ButtonKind::PlainPill, white, soft, white},
        {ButtonKind::SoftAccentPill, soft, soft, half_over_white(soft)},
    };
    for (const Case& c : cases) {
        for (int state = 0; state < 3; ++state) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " state " << state);
            uitest::Harness h({120, 60});
            fixtures::use_palette_colours(p);
            bool clicked = false;
            auto body = uitest::Harness::in_window([&](ui::Context& ctx) {
                ui::Ui ui(ctx);
                ImGui::SetCursorScreenPos(ImVec2(10, 10));
                clicked |= app::icon_button(ui, p, 80, 36, view::Icon::SEARCH, 16, c.kind, state != 2, "tip");
            });
            h.settle(body);
            // (50, 28) is the button's centre, inside its span of 10 to 90 by 10 to 46; the next
            // frame, with no input, draws the hovered look.
            if (state != 0) h.frame({uitest::move({50, 28})}, body);
            const ui::FrameOutput out = h.frame({}, body);
            const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *h.ctx.text().fonts, {{0, 0}, {120, 60}});
            const gfx::Color32 want = state == 0 ? c.rest : state == 1 ? c.hovered : c.disabled;
            // This 8 by 12 patch lies left of the 16-pixel icon centred near x 50, so only the
            // button's fill shows there.
            EXPECT_EQ(fixtures::pixels_unlike(img, {{30, 22}, {38, 34}}, want, 2), 0);
            const bool pill = c.kind == ButtonKind::PlainPill || c.kind == ButtonKind::SoftAccentPill;
            // A 36-high pill has a radius of 18: its corner, 3 pixels in, is still the window.
            if (!(c.rest == white) && state == 0) {
                // Only where the fill at rest differs from white can the corner tell: a square
                // corner shows one fill pixel, a pill none.
                EXPECT_EQ(fixtures::pixels_unlike(img, {{13, 13}, {14, 14}}, white, 2), pill ? 0 : 1);
            }
            if (state == 1) {
                EXPECT_EQ(out.cursor, ui::CursorIcon::PointingHand);
                EXPECT_TRUE(h.ctx.access().find(ui::AccessRole::Tooltip, "tip"));
            }
            if (state == 2) {
                h.frame({uitest::move({50, 28})}, body);
                const ui::FrameOutput over = h.frame({}, body);
                EXPECT_EQ(over.cursor, ui::CursorIcon::Default);
                EXPECT_TRUE(h.ctx.access().find(ui::AccessRole::Tooltip, "tip"));
                // Pointer down and up on the disabled button in one frame must leave clicked
                // false.
                h.frame({uitest::press({50, 28}, true), uitest::press({50, 28}, false)}, body);
                h.settle(body);
                EXPECT_FALSE(clicked);
            }
        }
    }
}

}  // namespace
