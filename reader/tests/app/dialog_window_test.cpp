// The toolkit's dialog window and progress bar as the reader's themes paint them: the bar
// fills to its fraction (clamped), and a person can look at both themes' pictures.
#include "app/dialog_buttons.h"
#include "app/themes.h"
#include "view/palette.h"
#include "ui/dialog.h"

#include "harness.h"
#include "support/draw_raster.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct Drawn {
    ui::Rect window, bar;
    ui::FrameOutput out;
};

Drawn draw(uitest::Harness& h, bool dark, float fraction, const std::string& text) {
    Drawn d;
    const auto body = [&](ui::Context& ctx) {
        app::apply_theme(ctx, dark);
        d.window = ui::dialog_window(ctx, ui::Id::from("opening"), {"Ouverture", {0, -90}}, [&](ui::Ui& ui) {
            ImGui::TextUnformatted("Ouverture de livre.pdb…");
            d.bar = ui::progress_bar(ui, 320, fraction, text);
            bool cancel = false;
            app::cancel_opening_button(ctx, cancel);
        });
    };
    h.frame({}, body);
    d.out = h.frame({}, body);
    return d;
}

TEST(DialogWindowPicture, BarFillsToItsClampedFraction) {
    const gfx::Color32 fill = view::LIGHT_PALETTE[view::Tone::AccentSoft];
    const gfx::Color32 track = view::LIGHT_PALETTE[view::Tone::Inset];
    struct Case {
        float fraction;
        float filled;  // the part of the bar's width that is filled
    };
    const Case cases[] = {{0, 0}, {0.25f, 0.25f}, {1, 1}, {1.7f, 1}, {-0.5f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        uitest::Harness h({800, 500});
        const Drawn d = draw(h, false, c.fraction, "");
        ASSERT_FLOAT_EQ(d.bar.width(), 320);
        const gfx::ColorImage img = fixtures::rasterize(*d.out.draw_data, *h.ctx.text().fonts, {{0, 0}, {800, 500}});
        // A strip across the bar's middle, clear of its rounded ends.
        const float y = std::round(ui::center(d.bar).y);
        const float split = d.bar.min.x + 320 * c.filled;
        const gfx::Rect filled_part{{d.bar.min.x + 4, y}, {split - 2, y + 1}};
        const gfx::Rect empty_part{{split + 2, y}, {d.bar.max.x - 4, y + 1}};
        if (filled_part.width() > 0) {
            EXPECT_EQ(fixtures::pixels_unlike(img, filled_part, fill), 0) << c.fraction;
        }
        if (empty_part.width() > 0) {
            EXPECT_EQ(fixtures::pixels_unlike(img, empty_part, track), 0) << c.fraction;
        }
    }
}

TEST(DialogWindowPicture, BothThemes) {
    for (const bool dark : {false, true}) {
        uitest::Harness h({640, 360});
        const Drawn d = draw(h, dark, 0.4f, "1.2 / 3.0 Mo");
        const gfx::Color32 surface = view::palette(dark)[view::Tone::Surface];
        const gfx::Color32 behind = view::palette(dark)[view::Tone::Accent];
        const gfx::ColorImage img =
            fixtures::rasterize(*d.out.draw_data, *h.ctx.text().fonts, {{0, 0}, {640, 360}}, behind);
        // The rounded fill lies inside the border; far from the window nothing is drawn.
        const ui::Rect top_band{{d.window.min.x + 16, d.window.min.y + 2}, {d.window.max.x - 16, d.window.min.y + 4}};
        EXPECT_EQ(fixtures::pixels_unlike(img, top_band, surface), 0) << dark;
        EXPECT_EQ(fixtures::pixels_unlike(img, {{0, 0}, {40, 40}}, behind), 0) << dark;
        EXPECT_GT(fixtures::pixels_unlike(img, d.bar, surface), 0) << dark;
        fixtures::write_picture(dark ? "dialog_window_dark" : "dialog_window_light", img);
    }
}

}  // namespace
