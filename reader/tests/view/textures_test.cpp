// Image boxes painted from the texture cache on headless frames: the texture over the box through the
// toolkit's texture manager at the renderer's largest side, flat panel boxes and a repaint request
// while decoding waits, and the placeholder box with its message (looked at as a picture).
#include "view/textures.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/picture_document.h"
#include "sys/clock.h"


#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gfx::Color32;
using gfx::Rect;

// Remembers every texture it is asked for, at a largest side the test chooses.
class Backend final : public ui::TextureBackend {
public:
    struct Made {
        std::string name;
        std::uint32_t width, height;
        gfx::TextureOptions options;
    };
    std::uint32_t side = 16384;
    std::vector<Made> made;

    gfx::TextureId create(const std::string& name, const gfx::ColorImage& image, gfx::TextureOptions options) override {
        made.push_back({name, image.width, image.height, options});
        return {gfx::TextureId::Kind::User, 500 + made.size()};
    }
    void destroy(gfx::TextureId) override {}
    std::uint32_t max_texture_side() const override { return side; }
};

// Every reading of the monotonic clock is `step` later than the one before.
class TickingClock final : public sys::ClockSource {
public:
    explicit TickingClock(std::chrono::nanoseconds step) : step_(step) {}
    std::chrono::nanoseconds realtime() override { return 1'700'000'000s; }
    std::chrono::nanoseconds monotonic() override { return now_ += step_; }

private:
    std::chrono::nanoseconds step_, now_{1s};
};

layout::PageStyle style() {
    layout::PageStyle s;
    s.font_px = 16;
    s.colours[0] = Color32::from_rgb(200, 210, 250);  // panel
    s.colours[4] = Color32::from_rgb(0, 110, 0);      // muted text
    s.colours[5] = Color32::from_rgb(230, 0, 0);      // placeholder border
    return s;
}

struct Drawn {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawCmd> commands;
};

// What `paint` adds to the background layer's list in one frame, and whether the frame wants another.
struct Frame {
    Drawn drawn;
    bool repaint = false;
};
Frame paint_frame(uitest::Harness& h, const std::function<void(ui::Context&, const ui::Painter&)>& paint) {
    Frame f;
    ui::FrameOutput out = h.frame({}, [&](ui::Context& c) {
        ui::Painter p = c.layer_painter(ui::Layer::Background);
        ImDrawList* l = p.draw_list();
        const int v0 = l->VtxBuffer.Size, c0 = l->CmdBuffer.Size;
        paint(c, p);
        f.drawn.vertices.assign(l->VtxBuffer.Data + v0, l->VtxBuffer.Data + l->VtxBuffer.Size);
        f.drawn.commands.assign(l->CmdBuffer.Data + std::max(0, c0 - 1), l->CmdBuffer.Data + l->CmdBuffer.Size);
    });
    f.repaint = out.repaint || h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now());
    return f;
}

ImTextureID imgui_texture(std::uint64_t id) { return reinterpret_cast<ImTextureID>(std::uintptr_t(id)); }

// The vertices of the frame whose position lies in `rect` and whose colour is `colour`.
int vertices_in(const Drawn& d, Rect rect, ImU32 colour) {
    int n = 0;
    for (const ImDrawVert& v : d.vertices) n += v.col == colour && rect.contains({v.pos.x, v.pos.y});
    return n;
}

TEST(ImageBoxes, TheTextureCoversTheBoxAtTheRenderersLargestSide) {
    struct Case {
        std::uint32_t side;
        std::uint32_t width, height;
    };
    const auto document = fixtures::picture_document(1);
    ASSERT_NE(document, nullptr);
    for (const Case c : {Case{16384, 3, 2}, Case{2, 2, 1}, Case{0, 1, 1}}) {
        uitest::Harness h;
        Backend backend;
        backend.side = c.side;
        h.ctx.set_texture_backend(&backend);
        images::TextureCache cache;
        const Rect box{{10, 20}, {40, 40}};
        const Frame f = paint_frame(h, [&](ui::Context& ctx, const ui::Painter& p) {
            view::paint_image(ctx, p, box, 0, *document, cache, style());
        });
        ASSERT_EQ(backend.made.size(), 1u) << c.side;
        EXPECT_EQ(backend.made[0].name, "quorvin-image-0");
        EXPECT_EQ(backend.made[0].width, c.width) << c.side;
        EXPECT_EQ(backend.made[0].height, c.height) << c.side;
        EXPECT_EQ(backend.made[0].options.magnification, gfx::TextureFilter::Nearest);
        EXPECT_EQ(backend.made[0].options.minification, gfx::TextureFilter::Linear);

        // One command samples the texture: a white quad over the box from uv (0, 0) to (1, 1).
        const ImDrawCmd* cmd = nullptr;
        for (const ImDrawCmd& k : f.drawn.commands)
            if (k.TextureId == imgui_texture(501)) cmd = &k;
        ASSERT_NE(cmd, nullptr) << c.side;
        EXPECT_EQ(cmd->ElemCount, 6u);
        ASSERT_EQ(f.drawn.vertices.size(), 4u);
        const ImDrawVert& first = f.drawn.vertices[0];
        const ImDrawVert& third = f.drawn.vertices[2];
        EXPECT_EQ(first.pos.x, 10);
        EXPECT_EQ(first.pos.y, 20);
        EXPECT_EQ(third.pos.x, 40);
        EXPECT_EQ(third.pos.y, 40);
        EXPECT_EQ(first.uv.x, 0);
        EXPECT_EQ(third.uv.y, 1);
        EXPECT_EQ(first.col, IM_COL32_WHITE);
        h.ctx.set_texture_backend(nullptr);
    }
}

TEST(ImageBoxes, ImagesPastTheBudgetWaitAsPanelBoxesAndFinishOnLaterFrames) {
    // Each decoding takes 7 ms: two fit in the 12 ms of a frame.
    TickingClock clock(7ms);
    sys::ScopedClock installed(clock);
    const auto document = fixtures::picture_document(5);
    ASSERT_NE(document, nullptr);
    uitest::Harness h;
    images::TextureCache cache;
    const layout::PageStyle s = style();
    const ImU32 panel = ui::to_imgui_color(s.colours[0]);
    const auto box = [](int i) { return Rect{{10.0f + 50 * i, 10}, {50.0f + 50 * i, 40}}; };
    const auto paint_all = [&](ui::Context& ctx, const ui::Painter& p) {
        cache.begin_frame();
        for (int i = 0; i < 5; ++i) {
            view::paint_image(ctx, p, box(i), static_cast<std::uint16_t>(i), *document, cache, s);
        }
    };

    std::vector<std::size_t> stored;
    for (int frame = 0; frame < 3; ++frame) {
        const Frame f = paint_frame(h, paint_all);
        stored.push_back(cache.size());
        // A textured quad has four corners, a flat box four and its anti-aliased fringe: no rounding, no stroke.
        EXPECT_EQ(f.drawn.vertices.size(), 4 * cache.size() + 8 * (5 - cache.size())) << "frame " << frame;
        for (int i = static_cast<int>(cache.size()); i < 5; ++i) {
            EXPECT_EQ(vertices_in(f.drawn, box(i), panel), 4) << "frame " << frame << ", box " << i;
        }
        EXPECT_EQ(f.repaint, cache.size() < 5) << "frame " << frame;
    }
    EXPECT_EQ(stored, (std::vector<std::size_t>{2, 4, 5}));
}

// Pixels of `rect` within `tolerance` of `colour` in every channel.
int pixels_near(const gfx::ColorImage& img, Rect rect, Color32 colour, int tolerance) {
    return static_cast<int>(rect.width() * rect.height()) - fixtures::pixels_unlike(img, rect, colour, tolerance);
}

TEST(ImageBoxes, PlaceholderBoxWithItsMessage) {
    const auto document = fixtures::picture_document(0);
    ASSERT_NE(document, nullptr);
    uitest::Harness h({160, 80});
    images::TextureCache cache;
    const layout::PageStyle s = style();
    const Rect wide{{20, 10}, {140, 40}};
    const Rect narrow{{20, 50}, {50, 66}};
    ui::FrameOutput out = h.frame({}, [&](ui::Context& ctx) {
        const ui::Painter p = ctx.layer_painter(ui::Layer::Background);
        view::paint_image(ctx, p, wide, 0, *document, cache, s);  // the image of no pixels
        view::paint_message(ctx, p, narrow, "image incomplète et bien plus longue", s);
    });
    const auto* entry = cache.find(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::get<std::string>(entry->content), "image vide");

    const Rect all{{0, 0}, {160, 80}};
    const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *h.ctx.text().fonts, all);
    fixtures::write_picture("image_placeholders", img);
    // Nothing outside the two boxes.
    EXPECT_EQ(fixtures::pixels_unlike(img, all, Color32::WHITE, 8),
              fixtures::pixels_unlike(img, wide, Color32::WHITE, 8) +
                  fixtures::pixels_unlike(img, narrow, Color32::WHITE, 8));
    for (const Rect& r : {wide, narrow}) {
        // The border runs inside the box, along its edge.
        const Rect left_edge{{r.min.x, r.min.y + 4}, {r.min.x + 1, r.max.y - 4}};
        EXPECT_EQ(fixtures::pixels_unlike(img, left_edge, s.colours[5], 24), 0);
        // The panel fills the box and the message is drawn on it in the muted colour.
        const Rect text_area{{r.min.x + 3, r.min.y + 2}, {r.max.x - 2, r.max.y - 2}};
        EXPECT_GT(pixels_near(img, text_area, s.colours[0], 8), text_area.width() * text_area.height() / 3);
        EXPECT_GT(pixels_near(img, text_area, s.colours[4], 40), 5);
        // The text stays two points inside the box, however long.
        const Rect bottom{{r.min.x, r.max.y - 2}, {r.max.x, r.max.y}};
        const Rect right{{r.max.x - 2, r.min.y}, {r.max.x, r.max.y}};
        EXPECT_EQ(pixels_near(img, bottom, s.colours[4], 60), 0);
        EXPECT_EQ(pixels_near(img, right, s.colours[4], 60), 0);
    }
}

}  // namespace
