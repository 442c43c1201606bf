// Laid-out text into the draw list: row meshes moved to the galley's place, the
// placeholder colour replaced, glyphs of an older atlas looked up again.
#include "ui/painter.h"


#include "text/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace ui {

void Painter::galley(Pos2 pos, const text::GalleyPtr& galley, Color32 fallback) const {
    // A null galley or one with no rows draws nothing.
    if (galley == nullptr || galley->rows.empty()) return;
    const Pos2 origin{round_to_pixel(pos.x), round_to_pixel(pos.y)};
    const uint32_t fallback_col = to_imgui_color(fallback);

    // Glyphs of a galley laid out before the atlas was emptied get their uvs anew.
    const bool stale = fonts_ != nullptr && galley->atlas_generation != fonts_->atlas_generation();

    // One scope selects the atlas for every row of the galley.
    Scope scope(*this, to_imgui_texture(TextureId::font_atlas()));
    // These buffers are reused across rows.
    std::vector<ImVec2> fixed_uv;
    std::vector<bool> hidden;
    for (const text::Row& row : galley->rows) {
        const Mesh& m = row.visuals.mesh;
        if (m.indices.empty()) continue;
        const Vec2 off{origin.x + row.pos.x, origin.y + row.pos.y};
        const size_t n = m.vertices.size();
        if (stale) {
            fixed_uv.assign(n, ImVec2(0, 0));
            hidden.assign(n, false);
            // The stored uvs are the default, so vertices outside any glyph's range keep their
            // own.
            for (size_t v = 0; v < n; ++v) fixed_uv[v] = ImVec2(m.vertices[v].uv.x, m.vertices[v].uv.y);
            for (size_t g = 0; g < row.glyphs.size(); ++g) {
                auto [b, e] = row.glyph_vertices(g);
                if (b >= e) continue;
                // An empty result means the glyph is not in the current atlas.
                std::optional<Rect> uv = fonts_->glyph_uv(row.glyphs[g].key);
                // Quads run top-left, top-right, bottom-right, bottom-left.
                for (uint32_t q = b; q + 3 < e && q + 3 < n; q += 4) {
                    if (!uv) {
                        // Such glyphs are made transparent rather than sampled from the wrong
                        // place.
                        hidden[q] = hidden[q + 1] = hidden[q + 2] = hidden[q + 3] = true;
                        continue;
                    }
                    fixed_uv[q] = ImVec2(uv->min.x, uv->min.y);
                    fixed_uv[q + 1] = ImVec2(uv->max.x, uv->min.y);
                    fixed_uv[q + 2] = ImVec2(uv->max.x, uv->max.y);
                    fixed_uv[q + 3] = ImVec2(uv->min.x, uv->max.y);
                }
            }
        }
        if (n > MAX_CHUNK_VERTICES) {
            // Rare: a row too large for one 16-bit chunk goes through the general path.
            Mesh copy = m;
            for (size_t v = 0; v < n; ++v) {
                Vertex& vx = copy.vertices[v];
                vx.pos = vx.pos + off;
                if (vx.color == PLACEHOLDER) vx.color = fallback;
                // Hidden vertices get a zero uv and, on the next line, a transparent colour.
                if (stale) vx.uv = hidden[v] ? Pos2{} : Pos2{fixed_uv[v].x, fixed_uv[v].y};
                if (stale && hidden[v]) vx.color = TRANSPARENT;
            }
            mesh(copy);
            continue;
        }
        list_->PrimReserve(int(m.indices.size()), int(n));
        // `base` is read after PrimReserve, which may start a new vertex offset.
        const uint32_t base = list_->_VtxCurrentIdx;
        ImDrawVert* w = list_->_VtxWritePtr;
        for (size_t v = 0; v < n; ++v) {
            const Vertex& vx = m.vertices[v];
            w[v].pos = ImVec2(vx.pos.x + off.x, vx.pos.y + off.y);
            w[v].uv = stale ? fixed_uv[v] : ImVec2(vx.uv.x, vx.uv.y);
            // The placeholder colour is matched on the premultiplied value, and the fallback was
            // converted once above.
            w[v].col = vx.color == PLACEHOLDER ? fallback_col : to_imgui_color(vx.color);
            if (stale && hidden[v]) w[v].col = 0;
        }
        list_->_VtxWritePtr += n;
        ImDrawIdx* idx = list_->_IdxWritePtr;
        // An out-of-range index is redirected to the row's first vertex, so the count written
        // still matches the reservation.
        for (size_t i = 0; i < m.indices.size(); ++i) idx[i] = ImDrawIdx(base + (m.indices[i] < n ? m.indices[i] : 0));
        list_->_IdxWritePtr += m.indices.size();
        // The buffers were written directly, so the running index is advanced by hand.
        list_->_VtxCurrentIdx += uint32_t(n);
    }
}

}  // namespace ui

