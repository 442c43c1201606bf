/*
 * Builds ImGui fonts whose glyphs come from the text engine's layout of single characters, so
 * ImGui widgets draw from the engine's atlas. imfont keys each entry by family and a combined
 * size-and-scale number, and builds it once with a starter character set. ensure adds the
 * characters a string lacks on demand. sync_generation lays out every entry again when the
 * engine's atlas generation changes. refill resets a font and takes its metrics from a laid-out
 * "x". add turns each character's glyph quad into an ImGui glyph with positions in pixels and the
 * engine's UVs.
 */
#include "ui/font_bridge.h"

#include "sys/utf8.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace ui {

namespace {

// Glyphs snap to whole pixels horizontally, so ImGui text stays on the pixel grid.
const ImFontConfig& snap_config() {
    static const ImFontConfig cfg = [] {
        ImFontConfig c;
        c.PixelSnapH = true;
        // Advances stay uncapped, exactly as the engine reports them.
        c.GlyphMaxAdvanceX = FLT_MAX;
        return c;
    }();
    return cfg;
}

// Code points of a UTF-8 string inside ImGui's 16-bit range; ill-formed parts are skipped.
std::set<char32_t> code_points(std::string_view s) {
    std::set<char32_t> out;
    for (char32_t c : sys::utf8::decode(s, sys::utf8::Invalid::Skip))
        if (c >= 0x20 && c <= 0xFFFF && c != 0x7F) out.insert(c);
    return out;
}

std::set<char32_t> initial_set() {
    std::set<char32_t> s;
    // Printable ASCII and printable Latin-1, followed by typographic punctuation such as the
    // ellipsis and the replacement character.
    for (char32_t c = 0x20; c < 0x7F; ++c) s.insert(c);
    for (char32_t c = 0xA0; c <= 0xFF; ++c) s.insert(c);
    for (char32_t c : {U'\u2026', U'\uFFFD', U'\u2019', U'\u2018', U'\u201C', U'\u201D', U'\u2013', U'\u2014', U'\u00AB',
                       U'\u00BB', U'\u0152', U'\u0153', U'\u2212'})
        s.insert(c);
    return s;
}

}  // namespace

struct FontBridge::Entry {
    ImFont font;
    text::FontId id;
    float ppp = 1;
    // This set only grows, and refill adds all of it again.
    std::set<char32_t> chars;  // everything asked for so far
};

FontBridge::FontBridge() = default;
FontBridge::~FontBridge() = default;

ImFont* FontBridge::imfont(text::Fonts& fonts, ImFontAtlas* atlas, const text::FontId& id, float ppp) {
    std::string family_key = std::to_string(int(id.family.kind)) + ":" + std::string(id.family.name_view());
    // The size is counted in 1/64 points and scaled by 100000, plus ppp in thousandths. For
    // example, size 14 at ppp 2 gives 896*100000 + 2000 = 89602000. The two parts stay separate
    // while ppp*1000 is below 100000.
    int64_t scale_key = std::llround(double(id.size) * 64) * 100000 + std::llround(double(ppp) * 1000);
    // operator[] inserts a null pointer on first use, which the branch below fills in.
    auto& slot = entries_[{family_key, scale_key}];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->id = id;
        slot->ppp = ppp;
        // The atlas is set before refill because refill carries it across its clear.
        slot->font.ContainerAtlas = atlas;
        slot->chars = initial_set();
        generation_ = fonts.atlas_generation();
        refill(fonts, *slot);
    }
    // Set again on every call, so a later atlas pointer is adopted.
    slot->font.ContainerAtlas = atlas;
    return &slot->font;
}

void FontBridge::ensure(text::Fonts& fonts, ImFont* font, std::string_view s) {
    // A linear search by font pointer; a pointer that matches no entry does nothing.
    for (auto& [key, e] : entries_) {
        if (&e->font != font) continue;
        std::set<char32_t> missing;
        for (char32_t c : code_points(s))
            if (!e->chars.count(c)) missing.insert(c);
        if (missing.empty()) return;
        e->chars.insert(missing.begin(), missing.end());
        add(fonts, *e, missing);
        // The lookup table must be rebuilt after AddGlyph, or the new glyphs are not found.
        e->font.BuildLookupTable();
        return;
    }
}

void FontBridge::sync_generation(text::Fonts& fonts) {
    if (fonts.atlas_generation() == generation_) return;
    generation_ = fonts.atlas_generation();
    for (auto& [key, e] : entries_) refill(fonts, *e);
}

void FontBridge::refill(text::Fonts& fonts, Entry& e) {
    // The atlas is saved before the clear and put back after it, so the font keeps its atlas.
    ImFontAtlas* atlas = e.font.ContainerAtlas;
    e.font.ClearOutputData();
    e.font.ContainerAtlas = atlas;
    e.font.ConfigData = &snap_config();
    e.font.ConfigDataCount = 1;
    e.font.FallbackChar = ImWchar(-1);
    e.font.EllipsisChar = ImWchar(-1);
    e.font.DotChar = ImWchar(-1);
    e.font.Scale = 1;
    // Line height and baseline from a laid-out row, so ImGui lines match galley rows.
    text::GalleyPtr g = fonts.layout(text::TextJob::simple("x", e.id, Color32::WHITE, INFINITY));
    if (!g->rows.empty() && !g->rows[0].glyphs.empty()) {
        // Metrics are in pixels. For example, a row 17.5 points tall at ppp 2 gives a FontSize of
        // 35. Descent comes out negative: Ascent minus FontSize.
        e.font.FontSize = std::round(g->rows[0].size.y * e.ppp);
        e.font.Ascent = std::round(g->rows[0].glyphs[0].pos.y * e.ppp);
        e.font.Descent = e.font.Ascent - e.font.FontSize;
    } else {
        // This fallback applies when "x" lays out no glyph.
        e.font.FontSize = std::round(e.id.size * e.ppp);
        e.font.Ascent = e.font.FontSize;
    }
    add(fonts, e, e.chars);
    e.font.BuildLookupTable();
}

void FontBridge::add(text::Fonts& fonts, Entry& e, const std::set<char32_t>& chars) {
    const float ppp = e.ppp;
    for (char32_t c : chars) {
        text::GalleyPtr g = fonts.layout(text::TextJob::simple(sys::utf8::encode(c), e.id, Color32::WHITE, INFINITY));
        // A character with no laid-out glyph gets no ImGui glyph, but it stays in chars.
        if (g->rows.empty() || g->rows[0].glyphs.empty()) continue;
        const text::Row& row = g->rows[0];
        const text::Glyph& gl = row.glyphs[0];
        const float advance = gl.advance_width * ppp;
        auto [b, end] = row.glyph_vertices(0);
        const auto& v = row.visuals.mesh.vertices;
        // The glyph's quad must lie inside the mesh. Otherwise, as for a space, only the advance
        // is recorded.
        if (end >= b + 4 && end <= v.size()) {
            // Quad corners: top-left first, clockwise; positions relative to the row's top.
            const auto& tl = v[b];
            const auto& br = v[b + 2];
            // x is measured from the glyph's pen position and y from the row's top. Width and
            // height are rounded on their own so glyph sizes stay steady.
            float x0 = std::round((tl.pos.x - gl.pos.x) * ppp);
            float y0 = std::round(tl.pos.y * ppp);
            float x1 = x0 + std::round((br.pos.x - tl.pos.x) * ppp);
            float y1 = y0 + std::round((br.pos.y - tl.pos.y) * ppp);
            e.font.AddGlyph(&snap_config(), ImWchar(c), x0, y0, x1, y1, tl.uv.x, tl.uv.y, br.uv.x, br.uv.y, advance);
        } else {
            e.font.AddGlyph(&snap_config(), ImWchar(c), 0, 0, 0, 0, 0, 0, 0, 0, advance);
        }
    }
}

}  // namespace ui

