#include "view/icons.h"

#include "harness.h"
#include "support/draw_raster.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gfx::Pos2;
using view::Shape;
using view::SubPath;

std::string describe(const std::vector<SubPath>& subs) {
    std::string s;
    for (const SubPath& sub : subs) {
        s += sub.closed ? "closed[" : "open[";
        for (Pos2 p : sub.points) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "(%g %g)", double(p.x), double(p.y));
            s += buf;
        }
        s += "]";
    }
    return s;
}

TEST(IconPaths, NumberReader) {
    struct Case {
        const char* text;
        std::vector<float> numbers;  // read until the reader gives nothing
    };
    const Case cases[] = {
        {"1.2.3", {1.2f, 0.3f}},
        {"0-5", {0, -5}},
        {"+.5 -7.", {0.5f, -7}},
        {" ,\t\n7,8", {7, 8}},
        {"2e1", {2}},  // no exponent: the letter ends the number and stops the reader
        {"-", {}},
        {".", {}},
        {"+-1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        view::PathData data{c.text};
        std::vector<float> got;
        while (auto n = data.next_number()) got.push_back(*n);
        EXPECT_EQ(got, c.numbers) << c.text;
    }
}

TEST(IconPaths, Parser) {
    struct Case {
        const char* data;
        const char* parsed;
    };
    const Case cases[] = {
        {"M1.2.3L4 5", "open[(1.2 0.3)(4 5)]"},
        {"M0-5 10 0", "open[(0 -5)(10 0)]"},
        {"M1 1 2 2 3 3", "open[(1 1)(2 2)(3 3)]"},  // pairs after M are line-tos
        {"m12 19-7-7 7-7", "open[(12 19)(5 12)(12 5)]"},  // a new string starts at (0, 0)
        {"M1 1h4v2H0V0", "open[(1 1)(5 1)(5 3)(0 3)(0 0)]"},
        {"M1,1\t2\n2", "open[(1 1)(2 2)]"},
        {"M+1-1L.5 5.", "open[(1 -1)(0.5 5)]"},
        {"M1 1M2 2L3 3", "open[(2 2)(3 3)]"},  // a lone point is dropped by the next M
        {"M1 1L2 2M5 5L6 6", "open[(1 1)(2 2)]open[(5 5)(6 6)]"},
        {"M1 1L3 1L3 3Z", "closed[(1 1)(3 1)(3 3)]"},
        {"M1 1L3 1L3 3L1 1Z", "closed[(1 1)(3 1)(3 3)]"},  // the closing duplicate goes
        {"M1 1L3 1L3 3Zl0 5", "closed[(1 1)(3 1)(3 3)]open[(1 1)(1 6)]"},  // Z leaves the start current
        {"M1 1L3 1L3 3Z 4 4", "closed[(1 1)(3 1)(3 3)]"},  // no command is current after Z
        {"M1 1L2 2Q3 3 4 4L9 9", "open[(1 1)(2 2)]"},  // unsupported letter: what came before stays
        {"M1 1L2 2L3", "open[(1 1)(2 2)]"},
        {"M1 1L2 2L- 3", "open[(1 1)(2 2)]"},
        {"M1 1L2", ""},
        {"1 1", ""},
        {"", ""},
        {"M0 0c1 0 2 0 3 0", "open[(0 0)(0.25 0)(0.5 0)(0.75 0)(1 0)(1.25 0)(1.5 0)(1.75 0)(2 0)(2.25 0)(2.5 0)(2.75 0)(3 0)]"},
        {"M0 0A5 5 0 0 1 0 0", "open[(0 0)(0 0)]"},  // an arc ending where it starts: one point
        {"M0 0A0 5 0 0 1 10 0", "open[(0 0)(10 0)]"},  // rx 0: a straight line
        {"M0 0a5 0 0 0 1 10 3", "open[(0 0)(10 3)]"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(view::parse_path(c.data)), c.parsed) << c.data;
}

TEST(IconPaths, ArcSegments) {
    struct Case {
        const char* data;
        std::size_t points;  // the start, then one per segment
        Pos2 centre;
        float radius;
        Pos2 middle;  // the point halfway along (exactly on it when the count is odd)
    };
    const Case cases[] = {
        {"M0 0A5 5 0 0 1 10 0", 13, {5, 0}, 5, {5, -5}},                 // half turn, sweep up on screen
        {"M0 0A5 5 0 0 0 10 0", 13, {5, 0}, 5, {5, 5}},                  // the other way
        {"M0 0A1 1 0 0 1 10 0", 13, {5, 0}, 5, {5, -5}},                 // radii too small: scaled up
        {"M10 0A10 10 0 0 1 0 10", 7, {0, 0}, 10, {7.0710678f, 7.0710678f}},  // quarter: 6 segments
        {"M10 0A10 10 0 1 0 0 10", 19, {0, 0}, 10, {-7.0710678f, -7.0710678f}},  // three quarters: 18
        {"M0 0a5 5 45 0 1 10 0", 13, {5, 0}, 5, {5, -5}},                // rotation changes nothing on a circle
    };
    for (const Case& c : cases) {
        const auto subs = view::parse_path(c.data);
        ASSERT_EQ(subs.size(), 1u) << c.data;
        const auto& pts = subs[0].points;
        ASSERT_EQ(pts.size(), c.points) << c.data;
        for (Pos2 p : pts) EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), c.radius, 1e-3) << c.data;
        EXPECT_NEAR(pts[pts.size() / 2].x, c.middle.x, 1e-3) << c.data;
        EXPECT_NEAR(pts[pts.size() / 2].y, c.middle.y, 1e-3) << c.data;
    }
    // A very flat arc still gets two segments.
    const auto flat = view::parse_path("M0 0A100 100 0 0 1 1 0");
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].points.size(), 3u);
}

TEST(Icons, EveryIconParsesWhole) {
    // Sub-paths each icon's strings must give, open and closed.
    const std::size_t expected[view::ICON_COUNT][2] = {
        {1, 3}, {0, 1}, {2, 0}, {2, 0}, {3, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {4, 0},
    };
    for (std::size_t i = 0; i < view::ICON_COUNT; ++i) {
        std::size_t open = 0, closed = 0;
        for (std::string_view data : view::ICON_PATHS[i])
            for (const SubPath& sub : view::parse_path(data)) {
                (sub.closed ? closed : open)++;
                for (Pos2 p : sub.points) {
                    EXPECT_GE(p.x, 0) << i;
                    EXPECT_LE(p.x, 24) << i;
                    EXPECT_GE(p.y, 0) << i;
                    EXPECT_LE(p.y, 24) << i;
                }
            }
        EXPECT_EQ(open, expected[i][0]) << "icon " << i;
        EXPECT_EQ(closed, expected[i][1]) << "icon " << i;
    }
}

TEST(Icons, ShapesOfTheMoonAndTheCorners) {
    const gfx::Color32 ink = gfx::Color32::from_rgb(14, 107, 92);
    struct Case {
        gfx::Rect rect;
        float scale;
    };
    const Case cases[] = {
        {{{0, 0}, {24, 24}}, 1},
        {{{100, 50}, {112, 62}}, 0.5f},
        {{{100, 50}, {112, 90}}, 0.5f},  // taller than wide: the width alone decides
    };
    for (const Case& c : cases) {
        const auto map = [&](float x, float y) { return Pos2{c.rect.min.x + x * c.scale, c.rect.min.y + y * c.scale}; };

        const auto moon = view::icon_shapes(c.rect, view::Icon::THEME, ink);
        ASSERT_EQ(moon.size(), 1u) << "one outline, no dots";
        EXPECT_EQ(moon[0].kind, Shape::Kind::Outline);
        EXPECT_FLOAT_EQ(moon[0].size, 1.8f * c.scale);
        EXPECT_EQ(moon[0].colour, ink);
        EXPECT_EQ(moon[0].points.front(), map(21, 12.8f));
        EXPECT_NE(moon[0].points.back(), moon[0].points.front()) << "the closing point is not repeated";

        const auto corners = view::icon_shapes(c.rect, view::Icon::FULL_SCREEN, ink);
        ASSERT_EQ(corners.size(), 16u) << "three dots and a polyline per corner";
        const Pos2 first[4][3] = {{map(4, 9), map(4, 4), map(9, 4)},
                                  {map(20, 9), map(20, 4), map(15, 4)},
                                  {map(4, 15), map(4, 20), map(9, 20)},
                                  {map(20, 15), map(20, 20), map(15, 20)}};
        for (int k = 0; k < 4; ++k) {
            for (int d = 0; d < 3; ++d) {
                const Shape& dot = corners[k * 4 + d];
                EXPECT_EQ(dot.kind, Shape::Kind::Dot);
                EXPECT_EQ(dot.points, std::vector<Pos2>{first[k][d]});
                EXPECT_FLOAT_EQ(dot.size, 0.9f * c.scale);
            }
            const Shape& line = corners[k * 4 + 3];
            EXPECT_EQ(line.kind, Shape::Kind::Polyline);
            EXPECT_EQ(line.points, (std::vector<Pos2>{first[k][0], first[k][1], first[k][2]}));
            EXPECT_FLOAT_EQ(line.size, 1.8f * c.scale);
        }
    }
}

// Vertices the painter added for an icon.
int painted_vertices(uitest::Harness& h, gfx::Rect rect, std::uint8_t icon, gfx::Color32 colour) {
    int added = 0;
    h.frame({}, [&](ui::Context& ctx) {
        ui::Painter p = ctx.layer_painter(ui::Layer::Background);
        const int before = p.draw_list()->VtxBuffer.Size;
        view::paint_icon(p, rect, icon, colour);
        added = p.draw_list()->VtxBuffer.Size - before;
    });
    return added;
}

TEST(Icons, ATransparentColourDrawsNothing) {
    uitest::Harness h;
    for (std::uint8_t i = 0; i < view::ICON_COUNT; ++i) {
        EXPECT_EQ(painted_vertices(h, {{10, 10}, {34, 34}}, i, gfx::Color32::TRANSPARENT), 0) << int(i);
        EXPECT_GT(painted_vertices(h, {{10, 10}, {34, 34}}, i, gfx::Color32::BLACK), 0) << int(i);
    }
    const auto shapes = view::icon_shapes({{0, 0}, {24, 24}}, view::Icon::HOME, gfx::Color32::TRANSPARENT);
    for (const Shape& s : shapes) {
        if (s.kind != Shape::Kind::Dot) {
            EXPECT_EQ(s.size, 0) << "no stroke width without a colour";
        }
    }
}

// Every icon at 96 points, one picture each, in the accent colour on white. The ink
// stays inside the icon's box (strokes reach 1.8 × 4 / 2 past the paths at most).
TEST(Icons, PicturesAt96Points) {
    const gfx::Color32 accent = gfx::Color32::from_rgb(0x0E, 0x6B, 0x5C);
    for (std::uint8_t i = 0; i < view::ICON_COUNT; ++i) {
        uitest::Harness h({96, 96});
        ui::FrameOutput out = h.frame({}, [&](ui::Context& ctx) {
            view::paint_icon(ctx.layer_painter(ui::Layer::Background), {{0, 0}, {96, 96}}, i, accent);
        });
        const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *h.ctx.text().fonts, {{0, 0}, {96, 96}});
        fixtures::write_picture("icon_" + std::to_string(i), img);
        const int ink = fixtures::pixels_unlike(img, {{0, 0}, {96, 96}}, gfx::Color32::WHITE, 40);
        EXPECT_GT(ink, 300) << "icon " << int(i);
        EXPECT_EQ(fixtures::pixels_unlike(img, {{0, 0}, {96, 2}}, gfx::Color32::WHITE, 40), 0) << "icon " << int(i);
        EXPECT_EQ(fixtures::pixels_unlike(img, {{0, 94}, {96, 96}}, gfx::Color32::WHITE, 40), 0) << "icon " << int(i);
        // Inside the 7-pixel strokes the colour is the accent itself.
        EXPECT_GT(96 * 96 - fixtures::pixels_unlike(img, {{0, 0}, {96, 96}}, accent, 4), 150) << "icon " << int(i);
    }
}

}  // namespace
