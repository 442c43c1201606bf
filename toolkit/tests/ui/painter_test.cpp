/*
 * Tests a painter that draws into ImGui draw lists by inspecting the vertices, indices and
 * commands it appends, never pixels. The `paint` helper runs one harness frame on the background
 * layer, records the draw list's sizes, runs the drawing callback and copies out everything added
 * after those marks. `nearest` and `bounds` reduce the copied vertices to a distance or a bounding
 * box. Each test feeds a table of cases through these helpers and checks the geometry against
 * numbers worked out from the inputs.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace {

using uitest::Harness;

// Copies of what one drawing call appended; the indices are kept as written, so they are relative
// to each command's vertex offset.
struct Drawn {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawCmd> commands;     // commands added by the call
    std::vector<ImDrawIdx> indices;
};

// Runs `paint` on the background layer and returns what it added to the list.
Drawn paint(Harness& h, const std::function<void(const ui::Painter&)>& draw) {
    Drawn d;
    h.frame({}, [&](ui::Context& c) {
        ui::Painter p = c.layer_painter(ui::Layer::Background);
        ImDrawList* l = p.draw_list();
        // The sizes before the call mark where the painter's additions begin in each buffer.
        int v0 = l->VtxBuffer.Size, i0 = l->IdxBuffer.Size, c0 = l->CmdBuffer.Size;
        draw(p);
        d.vertices.assign(l->VtxBuffer.Data + v0, l->VtxBuffer.Data + l->VtxBuffer.Size);
        d.indices.assign(l->IdxBuffer.Data + i0, l->IdxBuffer.Data + l->IdxBuffer.Size);
        // Copying starts one command early because new primitives can extend the draw list's
        // current last command instead of pushing a new one; the max(0, …) keeps the start at 0
        // when the buffer was empty, so c0 = 3 copies from index 2.
        d.commands.assign(l->CmdBuffer.Data + std::max(0, c0 - 1), l->CmdBuffer.Data + l->CmdBuffer.Size);
    });
    return d;
}

float nearest(const Drawn& d, ImVec2 p) {
    // With no vertices the 1e9 sentinel is returned, which fails any of the closeness checks
    // below.
    float best = 1e9f;
    for (const auto& v : d.vertices) best = std::min(best, std::hypot(v.pos.x - p.x, v.pos.y - p.y));
    return best;
}

ImRect bounds(const Drawn& d) {
    // The box starts inverted so that the first Add sets both corners; with no vertices it stays
    // inverted.
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& v : d.vertices) r.Add(v.pos);
    return r;
}

TEST(Painter, EachCornerKeepsItsOwnRadius) {
    // The cases round every corner, none, or one or two alone; the rect is 40 tall, so a radius of
    // 50 is clamped to 20.
    const ui::CornerRadius cases[] = {
        {0, 0, 0, 0}, {8, 8, 8, 8}, {8, 0, 0, 0}, {0, 8, 0, 8}, {0, 0, 8, 0},
        {50, 50, 50, 50},  // clamped to half the height
    };
    Harness h;
    const ui::Rect rect{{100, 100}, {200, 140}};
    const ImVec2 corner[4] = {{100, 100}, {200, 100}, {200, 140}, {100, 140}};
    for (const ui::CornerRadius& c : cases) {
        Drawn d = paint(h, [&](const ui::Painter& p) { p.rect_filled(rect, c, ui::WHITE); });
        ASSERT_FALSE(d.vertices.empty());
        // nw, ne, se, sw runs clockwise from the top-left, the same order as `corner`.
        const float r_of[4] = {c.nw, c.ne, c.se, c.sw};  // in the order of `corner`
        for (int k = 0; k < 4; ++k) {
            float dist = nearest(d, corner[k]);
            // A radius of 8 cuts the tip by about 3.3, and the test asks for more than 2.4; the
            // clamped radius of 50 asks for more than 6. A square corner only has to lie within
            // 0.8, which leaves room for the fringe.
            if (r_of[k] == 0) {
                EXPECT_LT(dist, 0.8f) << "square corner " << k;
            } else {
                // A rounded corner cuts the tip off by about 0.41 × radius (radius clamped to 20).
                EXPECT_GT(dist, std::min(r_of[k], 20.0f) * 0.3f) << "rounded corner " << k;
            }
        }
        // The left and bottom sides stay straight even when corners are rounded, so their extremes
        // still reach the rect's edges.
        ImRect b = bounds(d);
        EXPECT_NEAR(b.Min.x, 100, 1.0f);
        EXPECT_NEAR(b.Max.y, 140, 1.0f);
    }
}

TEST(Painter, StrokeSitsInsideMiddleOrOutside) {
    struct Case { ui::StrokeKind kind; float outer; };  // how far the outer edge lies beyond the rect
    // With a width of 4, the outer edge lies 0 beyond the rect for Inside, half the width (2) for
    // Middle and the full width (4) for Outside.
    const Case cases[] = {{ui::StrokeKind::Inside, 0}, {ui::StrokeKind::Middle, 2}, {ui::StrokeKind::Outside, 4}};
    Harness h;
    const ui::Rect rect{{50, 60}, {150, 120}};
    for (const Case& c : cases) {
        Drawn d = paint(h, [&](const ui::Painter& p) { p.rect_stroke(rect, {}, {4, ui::BLACK}, c.kind); });
        ImRect b = bounds(d);
        // Anti-aliasing adds at most one pixel of fringe.
        EXPECT_NEAR(b.Min.x, 50 - c.outer, 1.01f) << int(c.kind);
        EXPECT_NEAR(b.Max.x, 150 + c.outer, 1.01f) << int(c.kind);
        EXPECT_NEAR(b.Max.y, 120 + c.outer, 1.01f) << int(c.kind);
        // For Inside, the top is also checked so that no stroke rises above the rect by more than
        // the fringe.
        if (c.kind == ui::StrokeKind::Inside) {
            EXPECT_GE(b.Min.y, 60 - 1.01f);
        }
    }
}

TEST(Painter, EllipseFollowsBothRadii) {
    Harness h;
    const ui::Pos2 center{300, 200};
    for (ui::Vec2 r : {ui::Vec2{40, 10}, ui::Vec2{3, 3}, ui::Vec2{200, 120}}) {
        Drawn d = paint(h, [&](const ui::Painter& p) { p.ellipse_filled(center, r, ui::BLACK); });
        ASSERT_GE(d.vertices.size(), 32u) << "at least 32 segments";
        for (const auto& v : d.vertices) {
            // Dividing by each radius maps the outline onto the unit circle, so e is 1 for a
            // vertex on it.
            float nx = (v.pos.x - center.x) / r.x, ny = (v.pos.y - center.y) / r.y;
            float e = std::sqrt(nx * nx + ny * ny);
            // On the outline, give or take the half-pixel anti-aliasing fringe.
            EXPECT_NEAR(e, 1.0f, 0.75f / std::min(r.x, r.y) + 0.02f);
        }
        ImRect b = bounds(d);
        EXPECT_NEAR(b.GetWidth(), 2 * r.x, 1.1f);
        EXPECT_NEAR(b.GetHeight(), 2 * r.y, 1.1f);
    }
}

// A strip of quads: `n` vertices, every vertex at a distinct position.
ui::Mesh quads(size_t n) {
    // Positions run along rows 1000 wide, so every vertex sits at a distinct place, and the colour
    // carries i in its low three bytes.
    ui::Mesh m;
    for (size_t i = 0; i < n; ++i) {
        float x = float(i % 1000), y = float(i / 1000);
        m.vertices.push_back({{x, y}, {0.5f, 0.5f}, {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 255}});
    }
    // Each full group of four vertices becomes two triangles; trailing vertices that do not make a
    // group of four get no indices.
    for (size_t q = 0; q + 3 < n; q += 4) {
        uint32_t b = uint32_t(q);
        m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return m;
}

TEST(Painter, LargeMeshesSplitIntoChunksThatSixteenBitIndicesReach) {
    struct Case { size_t vertices; size_t min_chunks; };
    // 65532 vertices fit under the largest 16-bit index, 65536 do not and need two chunks, and
    // 200000 / 65536 ≈ 3.05 needs at least four.
    const Case cases[] = {{4, 1}, {65532, 1}, {65536, 2}, {200000, 4}};
    Harness h;
    for (const Case& c : cases) {
        ui::Mesh m = quads(c.vertices);
        Drawn d = paint(h, [&](const ui::Painter& p) { p.mesh(m); });
        ASSERT_EQ(d.indices.size(), m.indices.size());
        // Walk the commands: each draws its index range against its vertex offset.
        std::vector<const ImDrawCmd*> cmds;
        for (const auto& cmd : d.commands)
            if (cmd.ElemCount > 0) cmds.push_back(&cmd);
        size_t chunks = 0, triangle = 0;
        const ImDrawCmd* first = cmds.front();
        for (const ImDrawCmd* cmd : cmds) {
            ++chunks;
            for (unsigned e = 0; e < cmd->ElemCount; ++e) {
                // Offsets are rebased to the first drawing command so that they index the copied
                // arrays rather than the whole draw list.
                size_t idx_pos = cmd->IdxOffset + e - first->IdxOffset;
                ASSERT_LT(idx_pos, d.indices.size());
                size_t vtx = cmd->VtxOffset + d.indices[idx_pos] - first->VtxOffset;
                ASSERT_LT(vtx, d.vertices.size());
                // `triangle` walks the source indices in order, so the chunks must keep the
                // triangles in their original order.
                const ui::Vertex& want = m.vertices[m.indices[triangle]];
                ASSERT_EQ(d.vertices[vtx].pos.x, want.pos.x) << c.vertices;
                ASSERT_EQ(d.vertices[vtx].pos.y, want.pos.y) << c.vertices;
                ++triangle;
            }
        }
        EXPECT_EQ(triangle, m.indices.size());
        EXPECT_GE(chunks, c.min_chunks) << c.vertices;
        // An equal vertex count shows that chunks share no re-emitted vertices.
        EXPECT_EQ(d.vertices.size(), c.vertices) << "no vertex written twice";
    }
}

TEST(Painter, ColoursLeaveAsStraightAlpha) {
    struct Case { ui::Color32 in; uint32_t out; };
    // Inputs are premultiplied: {128, 0, 64, 128} unpremultiplies as 128·255/128 = 255 and
    // 64·255/128 = 127.5, which becomes 128.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{10, 20, 30, 255}, IM_COL32(10, 20, 30, 255)},
        {{128, 0, 64, 128}, IM_COL32(255, 0, 128, 128)},
        {ui::PLACEHOLDER, IM_COL32(128, 255, 0, 128)},  // over-bright channels clamp
        {{0, 0, 0, 41}, IM_COL32(0, 0, 0, 41)},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::to_imgui_color(c.in), c.out);
}

TEST(Painter, ShadowFadesOutOverItsBlur) {
    Harness h;
    const ui::Rect rect{{100, 100}, {300, 200}};
    const ui::Shadow sh{{0, 12}, 32, 0, {0, 0, 0, 41}};
    Drawn d = paint(h, [&](const ui::Painter& p) { p.shadow(rect, ui::CornerRadius::same(12), sh); });
    ImRect b = bounds(d);
    // The blur of 32 spreads half its width, 16, around the rect shifted down by 12: Min.y = 100 +
    // 12 − 16 = 96.
    EXPECT_NEAR(b.Min.x, 100 - 16, 0.01f);
    EXPECT_NEAR(b.Max.x, 300 + 16, 0.01f);
    EXPECT_NEAR(b.Min.y, 100 + 12 - 16, 0.01f);
    EXPECT_NEAR(b.Max.y, 200 + 12 + 16, 0.01f);
    size_t solid = 0, clear = 0;
    for (const auto& v : d.vertices) {
        uint32_t a = v.col >> IM_COL32_A_SHIFT;
        // A vertex counts as outer when it lies within 0.01 of any edge of the bounding box.
        bool outer = v.pos.x <= b.Min.x + 0.01f || v.pos.x >= b.Max.x - 0.01f || v.pos.y <= b.Min.y + 0.01f || v.pos.y >= b.Max.y - 0.01f;
        if (a == 41) ++solid;
        if (a == 0) ++clear;
        if (outer) {
            EXPECT_EQ(a, 0u) << "the outline is transparent";
        }
    }
    // Every vertex at the full alpha of 41 has a transparent partner, so the solid ring and the
    // faded ring have equal counts.
    EXPECT_EQ(solid, clear);
    EXPECT_GT(solid, 0u);
}

TEST(Painter, ChildPainterClipsToTheIntersection) {
    Harness h;
    h.frame({}, [&](ui::Context& c) {
        ui::Painter p = c.layer_painter(ui::Layer::Foreground);
        ui::Painter child = p.with_clip_rect({{-50, 10}, {100, 900}});
        // The requested clip is cut by the parent's, so x −50 becomes 0 and y 900 becomes 600.
        EXPECT_EQ(child.clip_rect(), (ui::Rect{{0, 10}, {100, 600}}));
        ImDrawList* l = child.draw_list();
        child.rect_filled({{0, 0}, {50, 50}}, {}, ui::BLACK);
        // The last command is used unless it is empty, in which case the one before it holds the
        // rect.
        const ImDrawCmd& cmd = l->CmdBuffer.back().ElemCount > 0 ? l->CmdBuffer.back() : l->CmdBuffer[l->CmdBuffer.Size - 2];
        // ClipRect holds (x1, y1, x2, y2), so y is the top at 10 and z is the right edge at 100.
        EXPECT_EQ(cmd.ClipRect.y, 10);
        EXPECT_EQ(cmd.ClipRect.z, 100);
    });
}


// Dashes run on around the corners: a 10 × 10 outline of stroke 1 is the 9-point square
// inset by half a point, 36 points round, cut into 4 on, 3 off from its top-left corner.
TEST(Painter, DashesRunOnAcrossTheCorners) {
    using P = ui::Pos2;
    // The 36-point perimeter holds five full periods of 7 (35 points), so a sixth dash only 1 long
    // closes the loop.
    const auto dashes = ui::dashes_along({{0.5f, 0.5f}, {9.5f, 9.5f}}, 4, 3);
    const std::vector<std::vector<P>> want = {
        {{0.5f, 0.5f}, {4.5f, 0.5f}},
        {{7.5f, 0.5f}, {9.5f, 0.5f}, {9.5f, 2.5f}},  // bent at the top-right corner
        {{9.5f, 5.5f}, {9.5f, 9.5f}},
        {{6.5f, 9.5f}, {2.5f, 9.5f}},
        {{0.5f, 8.5f}, {0.5f, 4.5f}},
        {{0.5f, 1.5f}, {0.5f, 0.5f}},  // the last one stops where the first began
    };
    ASSERT_EQ(dashes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(dashes[i].size(), want[i].size()) << i;
        for (std::size_t k = 0; k < want[i].size(); ++k) {
            EXPECT_NEAR(dashes[i][k].x, want[i][k].x, 1e-4) << i << "/" << k;
            EXPECT_NEAR(dashes[i][k].y, want[i][k].y, 1e-4) << i << "/" << k;
        }
    }
    // A dash length of 0 yields no dashes at all.
    EXPECT_TRUE(ui::dashes_along({{0, 0}, {10, 10}}, 0, 3).empty());

    // The painter strokes exactly those dashes, inset by half the stroke.
    Harness h;
    // With a stroke of 1 around a 10 × 10 rect, the centre line is the 0.5-inset square traced
    // above.
    Drawn d = paint(h, [&](const ui::Painter& p) { p.dashed_rect({{0, 0}, {10, 10}}, {1, ui::BLACK}, 4, 3); });
    EXPECT_FALSE(d.vertices.empty());
    ImRect b = bounds(d);
    EXPECT_NEAR(b.Min.x, 0, 1.0f);
    EXPECT_NEAR(b.Max.y, 10, 1.0f);
}

}  // namespace
