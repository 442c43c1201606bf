// Drawing into a layer's ImGui draw list, in points, with premultiplied colours (turned
// into ImGui's straight alpha when emitted). A painter carries its clip rectangle;
// `with_clip_rect` makes a child painter on the same list with a narrower clip.
#pragma once

#include "text/galley.h"
#include "ui/geom.h"

#include <span>
#include <vector>

namespace text {
class Fonts;
}

struct ImDrawList;

namespace ui {

enum class StrokeKind : uint8_t { Inside, Middle, Outside };

// ImGui's packed straight-alpha colour for a premultiplied one.
uint32_t to_imgui_color(Color32 c);
// ImGui's texture name (the renderer's) for a texture id.
void* to_imgui_texture(TextureId t);

// The dashes of a dashed outline: measured along the perimeter clockwise from the top-left
// corner, the pattern running on across the corners (a dash that turns one is bent there).
std::vector<std::vector<Pos2>> dashes_along(Rect rect, float dash, float gap);

class Painter {
  public:
    Painter(ImDrawList* list, Rect clip, float pixels_per_point);
    // `fonts` re-resolves glyphs of galleys laid out before the atlas was last emptied.
    Painter(ImDrawList* list, Rect clip, float pixels_per_point, const text::Fonts* fonts)
        : list_(list), clip_(clip), ppp_(pixels_per_point), fonts_(fonts) {}
    // Draws laid-out text with its top-left at `pos` (snapped to device pixels); the
    // placeholder colour becomes `fallback`.
    void galley(Pos2 pos, const text::GalleyPtr& galley, Color32 fallback) const;

    Rect clip_rect() const { return clip_; }
    float pixels_per_point() const { return ppp_; }
    ImDrawList* draw_list() const { return list_; }
    Painter with_clip_rect(Rect clip) const;
    // Snaps a coordinate to the device pixel grid.
    float round_to_pixel(float v) const;

    void rect_filled(Rect rect, CornerRadius radius, Color32 color) const;
    void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const;
    void ellipse_filled(Pos2 center, Vec2 radius, Color32 color) const;
    void circle_filled(Pos2 center, float radius, Color32 color) const;
    void line_segment(Pos2 a, Pos2 b, Stroke stroke) const;
    void polyline(std::span<const Pos2> points, Stroke stroke, bool closed) const;
    // Triangles as given; written in chunks of at most MAX_CHUNK_VERTICES so 16-bit
    // indices always suffice. Untextured geometry uses the glyph atlas's white block.
    void mesh(const Mesh& mesh) const;
    void image(TextureId texture, Rect rect, Rect uv = {{0, 0}, {1, 1}}, Color32 tint = WHITE) const;
    // A soft shadow of a (rounded) rectangle: a solid core and a fringe fading to nothing.
    void shadow(Rect rect, CornerRadius radius, Shadow shadow) const;
    // A dashed outline along the rectangle inset by half the stroke (see dashes_along).
    void dashed_rect(Rect rect, Stroke stroke, float dash, float gap) const;

    static constexpr size_t MAX_CHUNK_VERTICES = 65532;

  private:
    // Pushes the painter's clip (and a texture) only where the list's current ones differ,
    // so consecutive calls keep adding to one draw command.
    struct Scope {
        Scope(const Painter& p, void* texture = nullptr);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ImDrawList* list;
        bool clip = false, texture = false;
    };
    void path_rect(Rect rect, CornerRadius radius) const;

    ImDrawList* list_;
    Rect clip_;
    float ppp_;
    const text::Fonts* fonts_ = nullptr;
};

}  // namespace ui
