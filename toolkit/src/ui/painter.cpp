/*
 * Turns painter calls into ImGui draw-list geometry, from premultiplied colours to ImGui's
 * straight alpha through to_imgui_color. Each drawing method opens a Scope first, which pushes the
 * painter's clip and, if given, a texture only where the list differs, and pops them when the
 * method returns. Shapes go through ImGui's path API. Meshes and shadows write vertices and
 * indices straight into the reserved buffers. A mesh is split into chunks small enough for 16-bit
 * indices. Dashed outlines are cut into polylines by dashes_along and drawn through polyline.
 */
#include "ui/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

ImVec2 im(Pos2 p) { return ImVec2(p.x, p.y); }

CornerRadius clamp_radius(CornerRadius r, Rect rect) {
    // The largest radius is half the shorter side, and never below zero for an inverted rectangle.
    // For a 40×10 rectangle m is 5, so a corner radius of 8 becomes 5.
    float m = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
    auto c = [m](float v) { return std::clamp(v, 0.0f, m); };
    return {c(r.nw), c(r.ne), c(r.sw), c(r.se)};
}

int arc_segments(float radius, float ppp) {
    // About one segment per two device pixels of radius, kept within 4..32: radius 10 at 2 pixels
    // per point gives ceil(10) = 10 segments.
    return std::clamp(int(std::ceil(radius * ppp * 0.5f)), 4, 32);
}

}  // namespace

// The text engine's glyph atlas once the renderer holds it, else ImGui's own font texture.
ImTextureID atlas_texture() {
    ImGuiIO& io = ImGui::GetIO();
    // io.UserData, when set, points at the slot where the renderer stores the text atlas's texture
    // id. A null pointer or a null id in the slot falls back to ImGui's font texture.
    auto* text_atlas = static_cast<ImTextureID*>(io.UserData);
    return text_atlas != nullptr && *text_atlas != nullptr ? *text_atlas : io.Fonts->TexID;
}

ImTextureID to_imgui_texture(TextureId t) {
    // A user texture carries the renderer's handle in its integer id, which is cast back to a
    // pointer-sized ImTextureID. Every other kind maps to the atlas.
    if (t.kind == TextureId::Kind::User) return reinterpret_cast<ImTextureID>(uintptr_t(t.id));
    return atlas_texture();
}

uint32_t to_imgui_color(Color32 c) {
    if (c.a == 0) return 0;
    if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
    // Un-premultiplies each channel with rounding, capped at 255. For example, premultiplied (64,
    // 0, 0, 128) becomes (64·255 + 64) / 128 = 128, giving straight (128, 0, 0, 128). Alpha 0
    // yields all-zero and alpha 255 passes the channels through, so the division never sees zero.
    auto un = [a = c.a](uint8_t v) { return uint8_t(std::min(255, (v * 255 + a / 2) / a)); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

Painter::Painter(ImDrawList* list, Rect clip, float pixels_per_point) : list_(list), clip_(clip), ppp_(pixels_per_point) {}

Painter Painter::with_clip_rect(Rect clip) const {
    Painter p = *this;
    // A child's clip can only narrow the parent's, never widen it.
    p.clip_ = clip_.intersect(clip);
    return p;
}

// At 2 pixels per point, 3.3 becomes round(6.6) / 2 = 3.5.
float Painter::round_to_pixel(float v) const { return std::round(v * ppp_) / ppp_; }

Painter::Scope::Scope(const Painter& p, void* tex) : list(p.list_) {
    const ImVec4 want(p.clip_.min.x, p.clip_.min.y, p.clip_.max.x, p.clip_.max.y);
    const ImVec4& cur = list->_CmdHeader.ClipRect;
    // The comparison is exact on floats. `clip` records that the destructor must pop.
    if (cur.x != want.x || cur.y != want.y || cur.z != want.z || cur.w != want.w) {
        // The false argument makes the painter's clip replace the current one rather than
        // intersect with it.
        list->PushClipRect(ImVec2(want.x, want.y), ImVec2(want.z, want.w), false);
        clip = true;
    }
    // A null texture leaves whatever texture the list is using.
    if (tex != nullptr && list->_CmdHeader.TextureId != tex) {
        list->PushTextureID(tex);
        texture = true;
    }
}

Painter::Scope::~Scope() {
    // Pops in reverse order of the pushes.
    if (texture) list->PopTextureID();
    if (clip) list->PopClipRect();
}

void Painter::path_rect(Rect rect, CornerRadius radius) const {
    CornerRadius r = clamp_radius(radius, rect);
    // Clockwise on screen (y down), starting at the north-west corner.
    struct Corner { float r; ImVec2 square; ImVec2 center; float a0; };
    const Corner corners[4] = {
        {r.nw, im(rect.min), ImVec2(rect.min.x + r.nw, rect.min.y + r.nw), PI},
        {r.ne, ImVec2(rect.max.x, rect.min.y), ImVec2(rect.max.x - r.ne, rect.min.y + r.ne), 1.5f * PI},
        {r.se, im(rect.max), ImVec2(rect.max.x - r.se, rect.max.y - r.se), 0.0f},
        {r.sw, ImVec2(rect.min.x, rect.max.y), ImVec2(rect.min.x + r.sw, rect.max.y - r.sw), 0.5f * PI},
    };
    for (const Corner& c : corners) {
        if (c.r <= 0) {
            list_->PathLineTo(c.square);
        } else {
            // Each arc sweeps a quarter turn from its start angle. With y down, π points left and
            // 1.5π points up, so the north-west arc runs from its left edge to its top edge.
            list_->PathArcTo(c.center, c.r, c.a0, c.a0 + 0.5f * PI, arc_segments(c.r, ppp_));
        }
    }
}

void Painter::rect_filled(Rect rect, CornerRadius radius, Color32 color) const {
    // A transparent colour or a rectangle that is not is_positive draws nothing.
    if (color.a == 0 || !rect.is_positive()) return;
    Scope scope(*this);
    path_rect(rect, radius);
    // A rounded rectangle's path is convex, so the cheaper convex fill applies.
    list_->PathFillConvex(to_imgui_color(color));
}

void Painter::rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
    if (stroke.width <= 0 || stroke.color.a == 0) return;
    // ImGui strokes are centred on the path: move the path by half the width.
    float d = kind == StrokeKind::Inside ? stroke.width * 0.5f : kind == StrokeKind::Outside ? -stroke.width * 0.5f : 0.0f;
    // Inside passes +width/2 to shrink and Outside passes −width/2, so the stroke lies wholly
    // inside or outside `rect`.
    Rect r = shrink(rect, d);
    // A zero-size path is still drawn; only an inverted one is skipped.
    if (!(r.max.x >= r.min.x && r.max.y >= r.min.y)) return;
    // Radii change by the same amount so the path's corners stay concentric with the shape's. For
    // example, radius 6 with an Inside width of 2 becomes 5, and Outside makes it 7.
    auto adj = [d](float v) { return std::max(0.0f, v - d); };
    CornerRadius cr{adj(radius.nw), adj(radius.ne), adj(radius.sw), adj(radius.se)};
    Scope scope(*this);
    path_rect(r, cr);
    list_->PathStroke(to_imgui_color(stroke.color), ImDrawFlags_Closed, stroke.width);
}

void Painter::ellipse_filled(Pos2 center, Vec2 radius, Color32 color) const {
    if (color.a == 0 || radius.x <= 0 || radius.y <= 0) return;
    // Four times half the larger radius in device pixels, kept within 32..512. A radius of 20 at 1
    // pixel per point gives ceil(10)·4 = 40 points.
    int n = std::clamp(int(std::ceil(std::max(radius.x, radius.y) * ppp_ * 0.5f)) * 4, 32, 512);
    Scope scope(*this);
    // The points start at the rightmost point and advance clockwise on screen.
    for (int i = 0; i < n; ++i) {
        float a = 2 * PI * float(i) / float(n);
        list_->PathLineTo(ImVec2(center.x + radius.x * std::cos(a), center.y + radius.y * std::sin(a)));
    }
    list_->PathFillConvex(to_imgui_color(color));
}

void Painter::circle_filled(Pos2 center, float radius, Color32 color) const { ellipse_filled(center, {radius, radius}, color); }

void Painter::line_segment(Pos2 a, Pos2 b, Stroke stroke) const {
    if (stroke.width <= 0 || stroke.color.a == 0) return;
    Scope scope(*this);
    list_->AddLine(im(a), im(b), to_imgui_color(stroke.color), stroke.width);
}

void Painter::polyline(std::span<const Pos2> points, Stroke stroke, bool closed) const {
    // With fewer than two points there is no segment to stroke.
    if (stroke.width <= 0 || stroke.color.a == 0 || points.size() < 2) return;
    Scope scope(*this);
    for (Pos2 p : points) list_->PathLineTo(im(p));
    list_->PathStroke(to_imgui_color(stroke.color), closed ? ImDrawFlags_Closed : 0, stroke.width);
}

void Painter::mesh(const Mesh& mesh) const {
    // With no whole triangle or no vertices there is nothing to draw. The scope selects the mesh's
    // own texture.
    if (mesh.indices.size() < 3 || mesh.vertices.empty()) return;
    Scope scope(*this, to_imgui_texture(mesh.texture_id));

    // Chunk numbers start at 1, so the initial 0 means "in no chunk". Bumping `chunk` on each
    // flush forgets every stamp without clearing the array.
    std::vector<uint32_t> stamp(mesh.vertices.size(), 0);  // chunk number + 1 that holds the vertex
    std::vector<uint32_t> local(mesh.vertices.size(), 0);
    std::vector<uint32_t> chunk_vertices;  // mesh indices of the chunk's vertices, in local order
    std::vector<uint32_t> chunk_indices;   // local indices
    uint32_t chunk = 1;

    auto flush = [&] {
        if (chunk_indices.empty()) return;
        list_->PrimReserve(int(chunk_indices.size()), int(chunk_vertices.size()));
        // `base` is read after PrimReserve, which in ImGui may begin a new vertex offset and reset
        // the current vertex index.
        const uint32_t base = list_->_VtxCurrentIdx;
        for (uint32_t v : chunk_vertices) {
            const Vertex& vx = mesh.vertices[v];
            list_->_VtxWritePtr->pos = im(vx.pos);
            list_->_VtxWritePtr->uv = im(vx.uv);
            list_->_VtxWritePtr->col = to_imgui_color(vx.color);
            ++list_->_VtxWritePtr;
        }
        for (uint32_t i : chunk_indices) *list_->_IdxWritePtr++ = ImDrawIdx(base + i);
        // The buffers were written directly, so the list's running vertex index is advanced by
        // hand.
        list_->_VtxCurrentIdx += uint32_t(chunk_vertices.size());
        chunk_vertices.clear();
        chunk_indices.clear();
        ++chunk;
    };

    // Trailing indices that do not make a whole triangle are dropped: 8 indices draw only the
    // first 6.
    const size_t tri_end = mesh.indices.size() / 3 * 3;
    for (size_t t = 0; t < tri_end; t += 3) {
        uint32_t tri[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        // A triangle naming a vertex past the end is skipped entirely.
        if (tri[0] >= mesh.vertices.size() || tri[1] >= mesh.vertices.size() || tri[2] >= mesh.vertices.size()) continue;
        size_t fresh = 0;
        for (int k = 0; k < 3; ++k)
            if (stamp[tri[k]] != chunk && (k == 0 || tri[k] != tri[0]) && (k < 2 || tri[2] != tri[1])) ++fresh;
        // Flushing before the triangle is added keeps each triangle within one chunk. Since a
        // triangle adds at most 3 vertices, a chunk never exceeds MAX_CHUNK_VERTICES.
        if (chunk_vertices.size() + fresh > MAX_CHUNK_VERTICES) flush();
        for (uint32_t v : tri) {
            if (stamp[v] != chunk) {
                stamp[v] = chunk;
                local[v] = uint32_t(chunk_vertices.size());
                chunk_vertices.push_back(v);
            }
            // A vertex already in the chunk reuses its local index.
            chunk_indices.push_back(local[v]);
        }
    }
    // Writes whatever the last chunk holds.
    flush();

}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) const {
    if (!rect.is_positive()) return;
    // No texture is pushed here because AddImage selects its texture itself.
    Scope scope(*this);
    list_->AddImage(to_imgui_texture(texture), im(rect.min), im(rect.max), im(uv.min), im(uv.max),
                    to_imgui_color(tint));
}

void Painter::shadow(Rect rect, CornerRadius radius, Shadow sh) const {
    if (sh.color.a == 0) return;
    // The shape is moved by the offset and grown by the spread. A negative blur counts as none.
    Rect outer_shape = rect.translate(sh.offset).expand(sh.spread);
    float b = std::max(0.0f, sh.blur);
    // The core is inset by half the blur, and the fringe reaches a full blur outward from it. So
    // for a 0..100 rectangle with blur 10, the core is 5..95 and the fringe fades out near −5 and
    // 105.
    Rect core = shrink(outer_shape, b * 0.5f);
    // A blur larger than the shape collapses the core to its centre point.
    if (!(core.max.x > core.min.x && core.max.y > core.min.y)) core = Rect{center(core), center(core)};
    CornerRadius r = clamp_radius(radius, outer_shape);
    auto adj = [b](float v) { return std::max(0.0f, v - b * 0.5f); };
    // These are listed clockwise (nw, ne, se, sw), not in CornerRadius's field order, to match the
    // start angles below.
    const float cr[4] = {adj(r.nw), adj(r.ne), adj(r.se), adj(r.sw)};
    const ImVec2 centers[4] = {ImVec2(core.min.x + cr[0], core.min.y + cr[0]), ImVec2(core.max.x - cr[1], core.min.y + cr[1]),
                               ImVec2(core.max.x - cr[2], core.max.y - cr[2]), ImVec2(core.min.x + cr[3], core.max.y - cr[3])};
    const float start[4] = {PI, 1.5f * PI, 0.0f, 0.5f * PI};
    constexpr int SEG = 8;
    std::vector<ImVec2> inner, normal;
    // Four corners of SEG + 1 = 9 points give n = 36. The last point of one corner and the first
    // of the next bound a straight edge.
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= SEG; ++i) {
            float a = start[c] + 0.5f * PI * float(i) / SEG;
            ImVec2 n(std::cos(a), std::sin(a));
            inner.push_back(ImVec2(centers[c].x + n.x * cr[c], centers[c].y + n.y * cr[c]));
            // The unit direction of each arc point is the way its fringe vertex is pushed out. At
            // a zero-radius corner all nine points coincide and the normals fan, rounding the
            // fringe.
            normal.push_back(n);
        }
    }
    const int n = int(inner.size());
    const ImU32 solid = to_imgui_color(sh.color);
    // Same colour with zero alpha, so the fringe fades only in opacity.
    const ImU32 clear = solid & ~IM_COL32_A_MASK;
    // The white-pixel uv keeps the current texture from tinting the shadow.
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    Scope scope(*this);
    // Core fan (n - 2 triangles) and a ring of 2n triangles out to the fringe.
    list_->PrimReserve((n - 2) * 3 + n * 6, n * 2);
    const uint32_t base = list_->_VtxCurrentIdx;
    for (int i = 0; i < n; ++i) list_->PrimWriteVtx(inner[i], uv, solid);
    for (int i = 0; i < n; ++i)
        list_->PrimWriteVtx(ImVec2(inner[i].x + normal[i].x * b, inner[i].y + normal[i].y * b), uv, b > 0 ? clear : solid);
    // A fan from vertex 0 works because the core outline is convex.
    for (int i = 1; i + 1 < n; ++i) {
        list_->PrimWriteIdx(ImDrawIdx(base));
        list_->PrimWriteIdx(ImDrawIdx(base + i));
        list_->PrimWriteIdx(ImDrawIdx(base + i + 1));
    }
    for (int i = 0; i < n; ++i) {
        // `j` wraps to 0 so the last quad closes the ring. Each quad is two triangles between
        // inner i, j and outer i, j.
        int j = (i + 1) % n;
        list_->PrimWriteIdx(ImDrawIdx(base + i));
        list_->PrimWriteIdx(ImDrawIdx(base + n + i));
        list_->PrimWriteIdx(ImDrawIdx(base + n + j));
        list_->PrimWriteIdx(ImDrawIdx(base + i));
        list_->PrimWriteIdx(ImDrawIdx(base + n + j));
        list_->PrimWriteIdx(ImDrawIdx(base + j));
    }
}

std::vector<std::vector<Pos2>> dashes_along(Rect rect, float dash, float gap) {
    std::vector<std::vector<Pos2>> out;
    // A zero dash or negative gap returns no dashes, which also keeps the loop below from never
    // advancing.
    if (dash <= 0 || gap < 0) return out;
    // The start corner is repeated at the end to close the perimeter.
    const Pos2 corners[5] = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}, rect.min};
    float lengths[4], total = 0;
    for (int i = 0; i < 4; ++i) total += lengths[i] = std::hypot(corners[i + 1].x - corners[i].x, corners[i + 1].y - corners[i].y);
    // The point `s` along the perimeter, and the side it lies on.
    const auto at = [&](float s, int& side) {
        side = 0;
        while (side < 3 && s > lengths[side]) s -= lengths[side++];
        const float t = lengths[side] > 0 ? std::min(1.0f, s / lengths[side]) : 0;
        const Pos2 a = corners[side], b = corners[side + 1];
        return Pos2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    // For a 100×50 rectangle with dash 10 and gap 5, total is 300 and dashes start at 0, 15, …,
    // 285, giving 20 dashes.
    for (float s = 0; s < total; s += dash + gap) {
        int first = 0, last = 0;
        std::vector<Pos2> line{at(s, first)};
        // The end is clamped to the perimeter, so the last dash stops at the top-left corner
        // instead of wrapping.
        const Pos2 end = at(std::min(total, s + dash), last);
        // The corners passed between the dash's first and last side are inserted, so the dash
        // bends round them.
        for (int side = first; side < last; ++side) line.push_back(corners[side + 1]);
        line.push_back(end);
        out.push_back(std::move(line));
    }
    return out;
}

void Painter::dashed_rect(Rect rect, Stroke stroke, float dash, float gap) const {
    if (stroke.width <= 0) return;
    // The half-width inset keeps the stroke inside `rect`. A transparent colour is dropped by
    // polyline.
    for (const std::vector<Pos2>& line : dashes_along(shrink(rect, stroke.width * 0.5f), dash, gap)) polyline(line, stroke, false);
}

}  // namespace ui
