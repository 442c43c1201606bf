// Drawing into a layer's ImGui draw list, in points, with premultiplied colours (turned
// into ImGui's straight alpha when emitted). A painter carries its clip rectangle;
// `with_clip_rect` makes a child painter on the same list with a narrower clip.
#pragma once

#include "ui/geom.h"

#include <span>

#ifdef UI_HAS_TEXT_ENGINE
#include "text/galley.h"
namespace text {
class Fonts;
}
#endif

struct ImDrawList;

namespace ui {

enum class StrokeKind : uint8_t { Inside, Middle, Outside };

// ImGui's packed straight-alpha colour for a premultiplied one.
uint32_t to_imgui_color(Color32 c);
// ImGui's texture name (the renderer's) for a texture id.
void* to_imgui_texture(TextureId t);

class Painter {
  public:
    Painter(ImDrawList* list, Rect clip, float pixels_per_point);
#ifdef UI_HAS_TEXT_ENGINE
    // `fonts` re-resolves glyphs of galleys laid out before the atlas was last emptied.
    Painter(ImDrawList* list, Rect clip, float pixels_per_point, const text::Fonts* fonts)
        : list_(list), clip_(clip), ppp_(pixels_per_point), fonts_(fonts) {}
    // Draws laid-out text with its top-left at `pos` (snapped to device pixels); the
    // placeholder colour becomes `fallback`.
    void galley(Pos2 pos, const text::GalleyPtr& galley, Color32 fallback) const;
#endif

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
    // indices always suffice. Texture 0 is the glyph atlas; uv (0,0) there is white.
    void mesh(const Mesh& mesh) const;
    void image(TextureId texture, Rect rect, Rect uv = {{0, 0}, {1, 1}}, Color32 tint = WHITE) const;
    // A soft shadow of a (rounded) rectangle: a solid core and a fringe fading to nothing.
    void shadow(Rect rect, CornerRadius radius, Shadow shadow) const;
    void dashed_rect(Rect rect, Stroke stroke, float dash, float gap) const;

    static constexpr size_t MAX_CHUNK_VERTICES = 65532;

  private:
    void push_clip() const;
    void pop_clip() const;
    void path_rect(Rect rect, CornerRadius radius) const;

    ImDrawList* list_;
    Rect clip_;
    float ppp_;
#ifdef UI_HAS_TEXT_ENGINE
    const text::Fonts* fonts_ = nullptr;
#endif
};

}  // namespace ui
