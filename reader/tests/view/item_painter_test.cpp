// The item painter on headless frames, read back from the draw list as a sequence of shapes told
// apart by colour: the painting order with ClearType text off and on, markers, image boxes snapped
// to device pixels and skipped outside the clip before any decoding, tables with their cells and
// the tree's highlights painted once over them; the highlight colours and the current hit's
// outline; and a laid-out page painted with hits and a selection, looked at as a picture.
#include "view/item_painter.h"

#include "harness.h"
#include "images/item_rects.h"
#include "layout/item_layout.h"
#include "layout/items.h"
#include "support/crafted_galley.h"
#include "support/draw_raster.h"
#include "support/picture_document.h"
#include "support/table_element.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using gfx::Color32;
using gfx::Rect;
using layout::LaidOutItem;
using layout::TextRange;

// ---- the draw list read back

// Consecutive vertices of one colour and opacity on one texture and clip: one shape, or several of
// the same look in a row. Anti-aliasing fringes (alpha 0) belong to the shape they border.
struct Shape {
    ImU32 rgb = 0;
    int alpha = 0;
    int vertices = 0;
    // The outline drawn, without the anti-aliasing fringe.
    Rect bounds = Rect::nothing();
    ImTextureID texture{};
    ImVec4 clip;
    Rect solid = Rect::nothing(), all = Rect::nothing();
};

std::vector<Shape> shapes_of(const ImDrawList& list, int first_vertex, int first_command) {
    std::vector<ImTextureID> texture(static_cast<std::size_t>(list.VtxBuffer.Size));
    std::vector<ImVec4> clip(static_cast<std::size_t>(list.VtxBuffer.Size));
    for (int c = std::max(0, first_command - 1); c < list.CmdBuffer.Size; ++c) {
        const ImDrawCmd& cmd = list.CmdBuffer[c];
        for (unsigned e = 0; e < cmd.ElemCount; ++e) {
            const auto v = static_cast<std::size_t>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)]);
            texture[v] = cmd.TextureId;
            clip[v] = cmd.ClipRect;
        }
    }
    std::vector<Shape> out;
    for (int i = first_vertex; i < list.VtxBuffer.Size; ++i) {
        const ImDrawVert& v = list.VtxBuffer[i];
        const ImU32 rgb = v.col & 0x00FFFFFF;
        const int alpha = static_cast<int>(v.col >> 24);
        const auto at = static_cast<std::size_t>(i);
        Shape* s = out.empty() ? nullptr : &out.back();
        const bool same = s != nullptr && s->rgb == rgb && (alpha == 0 || s->alpha == 0 || s->alpha == alpha) &&
                          s->texture == texture[at] && s->clip.x == clip[at].x && s->clip.y == clip[at].y &&
                          s->clip.z == clip[at].z && s->clip.w == clip[at].w;
        if (!same) {
            out.push_back({rgb, 0, 0, Rect::nothing(), texture[at], clip[at]});
            s = &out.back();
        }
        ++s->vertices;
        s->all.extend_with({v.pos.x, v.pos.y});
        if (alpha != 0) {
            s->alpha = alpha;
            s->solid.extend_with({v.pos.x, v.pos.y});
        }
    }
    // The toolkit's fringe is one point wide and reaches half a point past the outline, even where a
    // shape thinner than a point crosses its own solid vertices.
    for (Shape& s : out) s.bounds = s.all == s.solid ? s.solid : s.all.expand(-0.5f);
    return out;
}

struct Painted {
    std::vector<Shape> shapes;
    bool repaint = false;
};

// What `paint` adds to the background layer in one frame, on a painter of `ppp` pixels a point
// clipped to `clip`.
Painted paint_frame(uitest::Harness& h, const std::function<void(ui::Context&, const ui::Painter&)>& paint,
                    Rect clip = {{0, 0}, {800, 600}}, float ppp = 1) {
    Painted p;
    const ui::FrameOutput out = h.frame({}, [&](ui::Context& c) {
        const ui::Painter layer = c.layer_painter(ui::Layer::Background);
        ImDrawList* l = layer.draw_list();
        const int v0 = l->VtxBuffer.Size, c0 = l->CmdBuffer.Size;
        paint(c, ui::Painter(l, clip, ppp));
        p.shapes = shapes_of(*l, v0, c0);
    });
    p.repaint = out.repaint;
    return p;
}

// ---- the colours of the fixtures, each its own so the shapes can be named

constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32::from_rgb(r, g, b); }

layout::PageStyle style(bool cleartype) {
    layout::PageStyle s;
    s.font_px = 16;
    s.colours[0] = rgb(240, 238, 230);  // panel
    s.colours[3] = rgb(5, 5, 5);        // text
    s.colours[4] = rgb(90, 90, 80);
    s.colours[5] = rgb(170, 160, 150);
    s.colours[6] = rgb(60, 60, 200);    // frame border
    s.colours[7] = rgb(14, 107, 92);    // accent
    s.colours[9] = rgb(252, 227, 160);  // hit
    s.layout_key.cleartype_on = cleartype;
    return s;
}

const std::map<std::string, Color32>& names() {
    static const std::map<std::string, Color32> n = {
        {"fill 1", rgb(10, 200, 30)},        {"fill 2", rgb(20, 30, 200)},       {"background", rgb(200, 30, 200)},
        {"panel", rgb(240, 238, 230)},       {"frame", rgb(60, 60, 200)},        {"marker text", rgb(0, 120, 120)},
        {"marker", rgb(250, 120, 0)},        {"text", rgb(5, 5, 5)},             {"segment", rgb(128, 0, 0)},
        {"solid", rgb(0, 128, 0)},           {"dots", rgb(0, 0, 128)},           {"overprint", rgb(100, 50, 0)},
        {"border top", rgb(255, 0, 0)},      {"border right", rgb(0, 255, 0)},   {"border bottom", rgb(0, 0, 255)},
        {"border left", rgb(255, 255, 0)},   {"image", rgb(255, 255, 255)},      {"hit", rgb(252, 227, 160)},
        {"caption", rgb(30, 140, 30)},       {"table background", rgb(225, 225, 255)},
        {"rule", rgb(150, 0, 150)},          {"cell background", rgb(255, 240, 200)},
        {"cell paragraphs", rgb(200, 255, 240)},
    };
    return n;
}

// The shape's name; the accent colour is "outline" when opaque and "tint" when not.
std::string name_of(const Shape& s) {
    const int r = static_cast<int>(s.rgb & 0xFF), g = static_cast<int>((s.rgb >> 8) & 0xFF),
              b = static_cast<int>((s.rgb >> 16) & 0xFF);
    const auto near = [&](Color32 c) { return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2; };
    if (near(rgb(14, 107, 92))) return s.alpha == 255 ? "outline" : "tint";
    for (const auto& [name, c] : names())
        if (near(c)) return name;
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "?%d,%d,%d", r, g, b);
    return unknown;
}

std::vector<std::string> sequence(const std::vector<Shape>& shapes) {
    std::vector<std::string> out;
    for (const Shape& s : shapes) out.push_back(name_of(s));
    return out;
}

// Vertex positions carry the tessellator's rounding.
void expect_near(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.min.x, want.min.x, 0.002);
    EXPECT_NEAR(got.min.y, want.min.y, 0.002);
    EXPECT_NEAR(got.max.x, want.max.x, 0.002);
    EXPECT_NEAR(got.max.y, want.max.y, 0.002);
}

// Pixels of `rect` within `tolerance` of `colour` in every channel.
int pixels_near(const gfx::ColorImage& img, Rect rect, Color32 colour, int tolerance) {
    return static_cast<int>(rect.width() * rect.height()) - fixtures::pixels_unlike(img, rect, colour, tolerance);
}

const Shape* find(const std::vector<Shape>& shapes, const std::string& name) {
    for (const Shape& s : shapes)
        if (name_of(s) == name) return &s;
    return nullptr;
}

text::GalleyPtr galley(ui::Context& ctx, const std::string& s, Color32 colour) {
    return ctx.text().fonts->layout(
        text::TextJob::simple(s, {16, text::FontFamily::proportional()}, colour, 10000));
}

// Every part an item can have, "Hello world" at positions 0..11 of its text.
LaidOutItem everything(ui::Context& ctx) {
    const auto& n = names();
    LaidOutItem it;
    it.fills = {{{{0, 0}, {300, 4}}, n.at("fill 1")}, {{{0, 4}, {300, 8}}, n.at("fill 2")}};
    it.background = n.at("background");
    it.content_rect = {{0, 10}, {300, 120}};
    it.framed = true;
    it.marker_text = galley(ctx, "3.", n.at("marker text"));
    it.marker_text_offset = {2, 12};
    it.marker_rect = {{4, 40}, {10, 46}};
    it.marker_colour = n.at("marker");
    it.marker_shape = LaidOutItem::DISC;
    it.text_offset = {20, 12};
    it.text = galley(ctx, "Hello world", Color32::PLACEHOLDER);
    it.glyph_ranges = {fixtures::run_of(0, 11, 0, 11)};
    it.decorations = {{layout::Decoration::PLAIN, {}, 0, 20, 40, 20, 1, n.at("segment")},
                      {layout::Decoration::LINK, n.at("solid"), 50, 22, 70, 22, 1, n.at("dots")}};
    it.overlay_text = galley(ctx, "Hello world", n.at("overprint"));
    layout::ImageBox box;
    box.border = {1, 2, 3, 4};
    box.border_colours = {n.at("border top"), n.at("border right"), n.at("border bottom"), n.at("border left")};
    box.rect = {{150, 30}, {186, 54}};
    box.image_width = 30;
    box.image_height = 20;
    it.image_boxes = {box};
    return it;
}

struct Painting : ::testing::Test {
    uitest::Harness h;
    std::shared_ptr<const qr::read::doc::Document> document = fixtures::picture_document(2);
    images::TextureCache cache;
    view::ItemImages images() { return {*document, cache}; }
};

TEST_F(Painting, EveryPartInItsOrderWithClearTypeTextOffAndOn) {
    ASSERT_NE(document, nullptr);
    const std::vector<TextRange> hits{{0, 5}};
    const view::Highlights marks{hits, TextRange{0, 5}, TextRange{6, 11}};
    const std::vector<std::string> before = {"fill 1", "fill 2", "background", "panel", "frame", "marker text",
                                             "marker"};
    const std::vector<std::string> images_part = {"border top", "border right", "border bottom", "border left",
                                                  "image"};
    struct Case {
        bool cleartype;
        std::vector<std::string> middle;
        int hit_alpha;
    };
    const Case cases[] = {
        {false, {"hit", "outline", "tint", "text", "segment", "dots", "overprint"}, 255},
        {true, {"text", "segment", "solid", "dots", "overprint", "hit", "outline", "tint"}, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleartype ? "ClearType on" : "ClearType off");
        const Painted p = paint_frame(h, [&](ui::Context& ctx, const ui::Painter& painter) {
            view::paint_item(ctx, painter, {100, 50}, everything(ctx), style(c.cleartype), images(), marks, 0);
        });
        std::vector<std::string> want = before;
        want.insert(want.end(), c.middle.begin(), c.middle.end());
        want.insert(want.end(), images_part.begin(), images_part.end());
        EXPECT_EQ(sequence(p.shapes), want);

        const Shape* hit = find(p.shapes, "hit");
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->alpha, c.hit_alpha);
        // The hit spans "Hello", widened by 2 on either side, at the text origin (120, 62).
        const Shape* text = find(p.shapes, "text");
        ASSERT_NE(text, nullptr);
        EXPECT_NEAR(hit->bounds.min.x, 118, 0.01);
        EXPECT_LT(hit->bounds.max.x, text->bounds.max.x - 20) << "\"world\" is no hit";
        const Shape* tint = find(p.shapes, "tint");
        ASSERT_NE(tint, nullptr);
        EXPECT_EQ(tint->alpha, 77) << "the accent at 0.3";
        EXPECT_GT(tint->bounds.min.x, hit->bounds.max.x - 2);
        // The segment and the dots at the text origin; the overprint 0.6 to the right (a pixel once snapped).
        EXPECT_NEAR(find(p.shapes, "segment")->bounds.min.y, 82, 0.6);
        EXPECT_FLOAT_EQ(find(p.shapes, "overprint")->bounds.min.x, text->bounds.min.x + 1);
        // The dots: one pixel on every other column of the span (120 + 50, 120 + 70), each its own quad.
        const Shape* dots = find(p.shapes, "dots");
        ASSERT_NE(dots, nullptr);
        EXPECT_EQ(dots->vertices, 10 * 4);
        EXPECT_EQ(dots->bounds, (Rect{{171, 84}, {190, 85}}));
        if (c.cleartype) {
            EXPECT_EQ(find(p.shapes, "solid")->bounds, (Rect{{170, 84}, {190, 85}}));
        }
        // The frame's stroke of 1 runs inside the frame: its outer edge is the frame's.
        const Shape* frame = find(p.shapes, "frame");
        ASSERT_NE(frame, nullptr);
        expect_near(frame->bounds, Rect{{100, 60}, {400, 170}});
        EXPECT_GT(find(p.shapes, "panel")->vertices, 8) << "rounded";
        EXPECT_EQ(find(p.shapes, "background")->vertices, 8) << "square, no stroke";
    }
}

TEST_F(Painting, AnItemWithNothingPaintsNothing) {
    const std::vector<TextRange> hits{{0, 100}};
    const view::Highlights marks{hits, TextRange{0, 100}, TextRange{0, 100}};
    for (const bool cleartype : {false, true}) {
        const Painted p = paint_frame(h, [&](ui::Context& ctx, const ui::Painter& painter) {
            view::paint_item(ctx, painter, {10, 10}, LaidOutItem{}, style(cleartype), images(), marks, 0);
        });
        EXPECT_TRUE(p.shapes.empty()) << cleartype;
    }
}

TEST_F(Painting, MarkersTakeTheirOwnColourOrTheTextColourForThePlaceholder) {
    struct Case {
        std::uint8_t shape;
        Color32 colour;
        std::string name;
        bool disc;
    };
    const Case cases[] = {
        {LaidOutItem::DISC, Color32::PLACEHOLDER, "text", true},
        {LaidOutItem::SQUARE, Color32::PLACEHOLDER, "text", false},
        {LaidOutItem::DISC, names().at("marker"), "marker", true},
        {LaidOutItem::SQUARE, names().at("marker"), "marker", false},
    };
    for (const Case& c : cases) {
        LaidOutItem it;
        it.marker_rect = {{4, 10}, {12, 16}};
        it.marker_colour = c.colour;
        it.marker_shape = c.shape;
        const Painted p = paint_frame(h, [&](ui::Context& ctx, const ui::Painter& painter) {
            view::paint_item(ctx, painter, {100, 100}, it, style(false), images(), {}, 0);
        });
        ASSERT_EQ(sequence(p.shapes), std::vector<std::string>{c.name});
        const Rect& b = p.shapes[0].bounds;
        if (c.disc) {
            EXPECT_GT(p.shapes[0].vertices, 16) << "an ellipse";
            EXPECT_NEAR(b.min.x, 104, 0.6);
            EXPECT_NEAR(b.max.x, 112, 0.6);
            EXPECT_NEAR(b.min.y, 110, 0.6);
            EXPECT_NEAR(b.max.y, 116, 0.6);
        } else {
            expect_near(b, Rect{{104, 110}, {112, 116}});
        }
    }
}

// The image quad's corners.
const Shape* image_quad(const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes)
        if (s.texture != ui::to_imgui_texture(gfx::TextureId::font_atlas())) return &s;
    return nullptr;
}

TEST_F(Painting, ImageBoxesSitOnDevicePixelsAndKeepTheirSize) {
    LaidOutItem it;
    layout::ImageBox box;
    box.border = {1, 1, 1, 1};
    box.border_colours = {names().at("border top"), names().at("border right"), names().at("border bottom"),
                          names().at("border left")};
    box.rect = {{10.3f, 20.7f}, {42.3f, 42.7f}};
    box.image_width = 30;
    box.image_height = 20;
    it.image_boxes = {box};
    struct Case {
        float ppp;
        gfx::Pos2 corner;  // the snapped outer corner
    };
    for (const Case c : {Case{1, {10, 21}}, Case{1.5f, {10, 31.0f / 1.5f}}, Case{2, {10.5f, 20.5f}}}) {
        SCOPED_TRACE(c.ppp);
        images::TextureCache fresh;
        const Painted p = paint_frame(
            h,
            [&](ui::Context& ctx, const ui::Painter& painter) {
                view::paint_item(ctx, painter, {0, 0}, it, style(false), {*document, fresh}, {}, 0);
            },
            {{0, 0}, {800, 600}}, c.ppp);
        const Shape* image = image_quad(p.shapes);
        ASSERT_NE(image, nullptr);
        EXPECT_FLOAT_EQ(image->bounds.min.x, c.corner.x + 1);
        EXPECT_FLOAT_EQ(image->bounds.min.y, c.corner.y + 1);
        EXPECT_FLOAT_EQ(image->bounds.width(), 30);
        EXPECT_FLOAT_EQ(image->bounds.height(), 20);
        // Border sides on whole device pixels.
        for (const char* side : {"border top", "border right", "border bottom", "border left"}) {
            const Shape* s = find(p.shapes, side);
            ASSERT_NE(s, nullptr) << side;
            for (const float v : {s->bounds.min.x, s->bounds.min.y, s->bounds.max.x, s->bounds.max.y})
                EXPECT_NEAR(v * c.ppp, std::round(v * c.ppp), 0.002) << side;
        }
    }

    // Without border widths only the image is painted.
    it.image_boxes[0].border = {};
    const Painted bare = paint_frame(h, [&](ui::Context& ctx, const ui::Painter& painter) {
        view::paint_item(ctx, painter, {0, 0}, it, style(false), images(), {}, 0);
    });
    EXPECT_EQ(sequence(bare.shapes), std::vector<std::string>{"image"});
}

// An image box at (100, y) - (130, y + 20) of an item at the origin, image 1.
LaidOutItem image_at(float y) {
    LaidOutItem it;
    layout::ImageBox box;
    box.rect = {{100, y}, {130, y + 20}};
    box.image_width = 30;
    box.image_height = 20;
    box.image = 1;
    it.image_boxes = {box};
    return it;
}

TEST_F(Painting, ImageBoxesOutsideTheClipDecodeNothing) {
    const Rect clip{{0, 100}, {400, 300}};
    struct Case {
        const char* name;
        float y;
        bool decoded;
    };
    const Case cases[] = {
        {"above", 50, false}, {"touching the top", 80, true}, {"inside", 150, true},
        {"touching the bottom", 300, true}, {"below", 301, false},
    };
    for (const Case& c : cases) {
        images::TextureCache fresh;
        const Painted p = paint_frame(
            h,
            [&](ui::Context& ctx, const ui::Painter& painter) {
                view::paint_item(ctx, painter, {0, 0}, image_at(c.y), style(false), {*document, fresh}, {}, 0);
            },
            clip);
        EXPECT_EQ(fresh.size(), c.decoded ? 1u : 0u) << c.name;
        EXPECT_EQ(image_quad(p.shapes) != nullptr, c.decoded) << c.name;
    }
}

// ---- tables

// A table at the item's text origin (10, 5): a caption, two rules, and two cells, the second far
// below; each cell holds an item whose text is "Hello world" at document positions `first`..
LaidOutItem table_item(ui::Context& ctx) {
    const auto& n = names();
    auto t = std::make_shared<layout::LaidOutTable>();
    LaidOutItem caption;
    caption.fills = {{{{0, 0}, {200, 10}}, n.at("caption")}};
    t->caption_items.push_back({0, caption});
    t->background = layout::FilledRect{{{0, 12}, {200, 1000}}, n.at("table background")};
    t->rules = {{{{0, 12}, {200, 13}}, true, n.at("rule")}, {{{0, 60}, {200, 61}}, false, {}}};
    for (const float top : {20.0f, 900.0f}) {
        layout::LaidOutCell cell;
        cell.cell_box = {{0, top}, {200, top + 40}};
        cell.content_box = {{4, top + 4}, {60, top + 36}};
        cell.background = layout::FilledRect{cell.cell_box, n.at("cell background")};
        cell.paragraph_background = layout::FilledRect{cell.content_box, n.at("cell paragraphs")};
        LaidOutItem inside;
        inside.text = galley(ctx, "Hello world", Color32::PLACEHOLDER);
        const std::uint32_t first = top < 100 ? 0 : 100;
        inside.glyph_ranges = {fixtures::run_of(0, 11, first, first + 11)};
        inside.image_boxes = {image_at(10).image_boxes[0]};
        inside.image_boxes[0].rect = {{2, 2}, {12, 12}};
        inside.image_boxes[0].image_width = inside.image_boxes[0].image_height = 10;
        cell.items.push_back({0, std::move(inside)});
        t->cells.push_back(std::move(cell));
    }
    t->width = 200;
    t->height = 1000;
    LaidOutItem it;
    it.text_offset = {10, 5};
    it.table = t;
    return it;
}

TEST_F(Painting, TablesPaintTheirPartsThenTheHighlightsOfTheWholeTreeOnce) {
    const std::vector<TextRange> hits{{0, 5}, {100, 111}};
    const view::Highlights marks{hits, TextRange{0, 5}, TextRange{3, 9}};
    for (const bool cleartype : {false, true}) {
        SCOPED_TRACE(cleartype ? "ClearType on" : "ClearType off");
        const Rect clip{{0, 0}, {400, 300}};
        images::TextureCache fresh;
        const Painted p = paint_frame(
            h,
            [&](ui::Context& ctx, const ui::Painter& painter) {
                view::paint_item(ctx, painter, {20, 30}, table_item(ctx), style(cleartype), {*document, fresh}, marks, 0);
            },
            clip);
        // The second cell lies below the clip: neither painted nor its image decoded. The second rule
        // takes the text colour. The highlights of both cells come last, once.
        EXPECT_EQ(sequence(p.shapes),
                  (std::vector<std::string>{"caption", "table background", "rule", "text", "cell background",
                                            "cell paragraphs", "text", "image", "hit", "outline", "hit", "tint"}));
        EXPECT_EQ(fresh.size(), 1u);
        // The cell's item draws inside the cell's content only; its highlights are cut to it, the
        // hit of the second cell to that cell's content (its rows reach past the content's right).
        const Rect content{{34, 59}, {90, 91}}, second{{34, 939}, {90, 971}};
        for (const std::size_t i : {6u, 7u}) {
            EXPECT_EQ(p.shapes[i].clip.x, content.min.x);
            EXPECT_EQ(p.shapes[i].clip.y, content.min.y);
            EXPECT_EQ(p.shapes[i].clip.z, content.max.x);
            EXPECT_EQ(p.shapes[i].clip.w, content.max.y);
        }
        // Hits are widened by 2 on either side of their cut rectangle.
        const Shape& hit = p.shapes[8];
        EXPECT_EQ(hit.alpha, 140) << "over the text whatever the ClearType flag";
        EXPECT_NEAR(hit.bounds.min.x, content.min.x - 2, 0.01);
        EXPECT_LT(hit.bounds.max.x, content.max.x);
        const Rect& far = p.shapes[10].bounds;
        expect_near(far, Rect{{second.min.x - 2, second.min.y}, {second.max.x + 2, far.max.y}});
        EXPECT_LE(far.max.y, second.max.y);
        const Shape& tint = p.shapes[11];
        EXPECT_GE(tint.bounds.min.x, content.min.x - 0.01);
        EXPECT_LE(tint.bounds.max.x, content.max.x + 0.01);
    }
}

// ---- highlight colours and the current hit

TEST(Highlights, ColoursAreScaledChannelByChannel) {
    struct Case {
        Color32 in;
        float s;
        Color32 out;
    };
    const Case cases[] = {
        {rgb(200, 100, 50), 0.55f, {110, 55, 28, 140}},
        {rgb(252, 227, 160), 1.0f, rgb(252, 227, 160)},
        {{100, 50, 0, 128}, 0.3f, {30, 15, 0, 38}},  // premultiplied: every channel alike
        {rgb(200, 100, 0), 2.0f, {255, 200, 0, 255}},  // clamped
        {rgb(1, 2, 3), 0.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(view::scaled_colour(c.in, c.s), c.out) << c.s;
}

TEST(Highlights, OnlyTheVeryCurrentHitIsOutlined) {
    uitest::Harness h;
    const std::vector<TextRange> hits{{0, 5}, {0, 7}, {10, 12}};
    // The last rectangle names no hit of the list.
    const std::vector<layout::HighlightRect> rects{
        {{{0, 0}, {50, 20}}, 0}, {{{60, 0}, {70, 20}}, 1}, {{{80, 0}, {90, 20}}, 2}, {{{100, 0}, {110, 20}}, 3}};
    struct Case {
        std::optional<TextRange> current;
        int outlined;  // the rectangle, or -1
    };
    const Case cases[] = {
        {TextRange{0, 7}, 1},
        {TextRange{0, 5}, 0},
        {TextRange{0, 6}, -1},  // the same start is not enough
        {std::nullopt, -1},
    };
    for (const Case& c : cases) {
        const Painted p = paint_frame(h, [&](ui::Context&, const ui::Painter& painter) {
            view::paint_highlight(painter, {5, 5}, rects, hits, c.current, style(false), 1.0f);
        });
        std::vector<const Shape*> outlines;
        for (const Shape& s : p.shapes)
            if (name_of(s) == "outline") outlines.push_back(&s);
        ASSERT_EQ(outlines.size(), c.outlined < 0 ? 0u : 1u);
        Rect hit_area = Rect::nothing();
        for (const Shape& s : p.shapes)
            if (name_of(s) == "hit") hit_area = hit_area.union_with(s.bounds);
        // Every rectangle filled, widened by 2 on the left and the right.
        EXPECT_NEAR(hit_area.min.x, 3, 0.01);
        EXPECT_NEAR(hit_area.max.x, 117, 0.01);
        if (c.outlined < 0) continue;
        const Rect r = rects[static_cast<std::size_t>(c.outlined)].rect.translate({5, 5});
        // Stroked outside the widened rectangle.
        EXPECT_NEAR(outlines[0]->bounds.min.x, r.min.x - 2 - 1.5f, 0.6f);
        EXPECT_NEAR(outlines[0]->bounds.max.x, r.max.x + 2 + 1.5f, 0.6f);
        EXPECT_NEAR(outlines[0]->bounds.min.y, r.min.y - 1.5f, 0.6f);
    }
}

}  // namespace

// ---- a laid-out page, looked at

// Two paragraphs (the first with a link and a bold word) and a 2 × 2 table, laid out at 260
// points and painted with ClearType text off (left) and on (right): hits under the text at full
// strength or over it, paler (in the table always over); the current hit outlined on both its
// rows; a selection tint from the first paragraph into the table's cells.
TEST(PaintedPage, HitsAndASelectionOverTextAndTable) {
    uitest::Harness h({560, 300});
    fixtures::Elements els;
    qr::read::props::TextStyle link, bold;
    link.link_underline = true;
    bold.bold = true;
    fixtures::Para& first = els.para();
    first.text("Search hits shine under the words they cover; the ").text("current one", link).text(
        " has its outline, and a ").text("selection", bold).text(" tints what it spans, row by row.");
    for (auto& r : first.el.runs)
        if (auto* t = std::get_if<qr::read::page::TextRun>(&r); t && t->style->link_underline) t->linked = 1;
    fixtures::Para& second = els.para();
    second.offset = first.offset;
    second.text("A second paragraph, then a table.");
    second.el.text_start = first.offset;
    qr::read::page::Element table = fixtures::Elements::table(2);
    std::uint32_t at = second.offset;
    for (const char* cell : {"North", "South", "East west", "Centre"}) {
        fixtures::Para& p = els.para();
        p.offset = at;
        p.el.text_start = at;
        p.text(cell);
        at = p.offset;
        const std::size_t i = fixtures::add_cell(table, static_cast<std::uint16_t>(table.container->cells.size() % 2),
                                                 static_cast<std::uint32_t>(table.container->cells.size() / 2));
        table.container->cells[i].push_back(fixtures::Elements::take(p));
    }
    table.container->table.frame = 1;
    table.container->table.border_width = 1;
    table.text_start = second.offset;
    table.text_end = at;
    const std::vector<qr::read::page::Element> list =
        fixtures::list_of(fixtures::Elements::take(first), fixtures::Elements::take(second), std::move(table));
    const std::vector<layout::ViewItem> views = layout::split_items(list);
    ASSERT_EQ(views.size(), 3u);

    // "hits" at 7, "current one" at 51, "North" and "Centre" in the cells; the selection from
    // "selection" to the middle of "South".
    const std::string all = "Search hits shine under the words they cover; the current one has its outline, and a "
                            "selection tints what it spans, row by row.A second paragraph, then a table.";
    const auto pos = [&](const char* s) { return static_cast<std::uint32_t>(all.find(s)); };
    const std::uint32_t north = second.offset, centre = at - 6;
    const std::vector<TextRange> hits{{pos("hits"), pos("hits") + 4},
                                      {pos("current"), pos("current") + 11},
                                      {north, north + 5},
                                      {centre, centre + 6}};
    const view::Highlights marks{hits, hits[1], TextRange{pos("selection"), north + 8}};

    const auto page_style = [](bool cleartype) {
        layout::PageStyle s = fixtures::page_style();
        s.colours[0] = rgb(0xF4, 0xF3, 0xEF);
        s.colours[6] = rgb(0xE2, 0xE0, 0xDA);
        s.colours[7] = rgb(0x0E, 0x6B, 0x5C);
        s.colours[9] = rgb(0xFC, 0xE3, 0xA0);
        s.layout_key.cleartype_on = cleartype;
        return s;
    };
    std::vector<LaidOutItem> items;
    for (const layout::ViewItem& v : views)
        items.push_back(layout::layout_item(h.ctx.text(), list, v, page_style(false), 260, 0, 260));

    const auto document = fixtures::picture_document(0);
    images::TextureCache cache;
    std::vector<layout::HighlightRect> hit_rects[2];
    const ui::FrameOutput out = h.frame({}, [&](ui::Context& ctx) {
        const ui::Painter painter = ctx.layer_painter(ui::Layer::Background);
        for (const bool cleartype : {false, true}) {
            gfx::Pos2 at_{cleartype ? 290.0f : 10.0f, 10};
            for (const LaidOutItem& it : items) {
                view::paint_item(ctx, painter, at_, it, page_style(cleartype), {*document, cache}, marks, at_.x);
                images::range_rects(at_, it, hits, hit_rects[cleartype]);
                at_.y += it.height;
            }
        }
    });
    const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *h.ctx.text().fonts, {{0, 0}, {560, 300}});
    fixtures::write_picture("painted_page", img);

    // Around the glyphs, a hit's rectangle shows the hit colour as painted: whole under the text,
    // at 0.55 over white with ClearType text and always in a table, whose holder paints them over
    // everything. The selected hit in "North" is tinted too, so only the others are looked at.
    const Color32 under = rgb(0xFC, 0xE3, 0xA0), over = rgb(254, 240, 203);
    for (const int cleartype : {0, 1}) {
        ASSERT_EQ(hit_rects[cleartype].size(), 5u) << "\"current one\" spans two rows";
        for (const layout::HighlightRect& r : hit_rects[cleartype]) {
            if (r.range == 2) continue;
            const Rect inside = r.rect.expand(-1);
            const Color32 seen = cleartype || r.range == 3 ? over : under;
            EXPECT_GT(pixels_near(img, inside, seen, 6), inside.width() * inside.height() / 3)
                << "hit " << r.range << (cleartype ? ", ClearType on" : ", ClearType off");
        }
    }
}
