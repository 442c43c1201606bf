// The GDI layer's text calls against FreeType asked directly for the same glyphs.
// gdi_extents: cumulative extents of a long paragraph (the layout's per-character positions) against summing
// FreeType's hinted advances as a careful caller does: each glyph's advance asked once and kept, as the GDI
// layer keeps them. gdi_draw: drawing a 32-unit run into a DIB (one ClearType glyph run) against rendering the
// same glyphs with FreeType alone, without placing or blending them.
#include "gdi/gdi.h"
#include "sys/windows_dir.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_LCD_FILTER_H

#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::u16string paragraph(std::size_t units) {
    const std::u16string words = u"The quick brown fox jumps over the lazy dog, 0123456789. ";
    std::u16string s;
    while (s.size() < units) s += words;
    s.resize(units);
    return s;
}

constexpr int kPx = 16;

struct GdiSide {
    gdi::Dc dc;
    gdi::Font font;
    gdi::Bitmap bitmap;
    std::uint32_t* bits = nullptr;
    GdiSide() {
        dc = gdi::create_compatible_dc();
        font = gdi::create_font_indirect(gdi::LogFont{-kPx, 400, 0, 0x40, u"Verdana"});
        gdi::select_object(dc, font);
        bitmap = gdi::create_dib_section(dc, gdi::BitmapInfo{512, -40, 32}, &bits);
        gdi::select_object(dc, bitmap);
        gdi::set_bk_mode(dc, gdi::TRANSPARENT);
        gdi::set_text_align(dc, gdi::TA_BASELINE);
    }
};

GdiSide& gdi_side() {
    static GdiSide s;
    return s;
}

// FreeType on the file the fonts folder links as verdana.ttf.
struct FreeTypeSide {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::unordered_map<FT_UInt, int> advances;  // hinted, in whole pixels, by glyph
    FreeTypeSide() {
        FT_Init_FreeType(&lib);
        FT_Library_SetLcdFilter(lib, FT_LCD_FILTER_DEFAULT);
        std::string path = (sys::windows_dir() / "Fonts" / "verdana.ttf").string();
        if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) face = nullptr;
        if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, kPx);
    }
};

FreeTypeSide& ft_side() {
    static FreeTypeSide s;
    return s;
}

void BM_GdiExtents(benchmark::State& state) {
    GdiSide& g = gdi_side();
    std::u16string text = paragraph(4096);
    std::vector<int> dx(text.size());
    for (auto _ : state) {
        if (!gdi::get_text_extent_ex_point(g.dc, text.data(), static_cast<int>(text.size()), 0, nullptr, dx.data(),
                                           nullptr))
            state.SkipWithError("no extents");
        benchmark::DoNotOptimize(dx.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GdiExtents)->Name("gdi_extents/subject");

void BM_FreeTypeAdvances(benchmark::State& state) {
    FreeTypeSide& f = ft_side();
    if (f.face == nullptr) {
        state.SkipWithError("no verdana.ttf in the fonts folder");
        return;
    }
    std::u16string text = paragraph(4096);
    std::vector<int> dx(text.size());
    for (auto _ : state) {
        int sum = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const FT_UInt glyph = FT_Get_Char_Index(f.face, text[i]);
            auto [at, added] = f.advances.try_emplace(glyph, 0);
            if (added) {
                FT_Fixed adv = 0;
                FT_Get_Advance(f.face, glyph, FT_LOAD_TARGET_LCD | FT_LOAD_NO_BITMAP, &adv);
                at->second = static_cast<int>((adv + 0x8000) >> 16);
            }
            sum += at->second;
            dx[i] = sum;
        }
        benchmark::DoNotOptimize(dx.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FreeTypeAdvances)->Name("gdi_extents/baseline");

void BM_GdiDraw(benchmark::State& state) {
    GdiSide& g = gdi_side();
    std::u16string run = paragraph(32);
    for (auto _ : state) {
        if (!gdi::ext_text_out(g.dc, 4, 30, 0, nullptr, run.data(), static_cast<std::uint32_t>(run.size()), nullptr))
            state.SkipWithError("not drawn");
        benchmark::DoNotOptimize(g.bits);
    }
}
BENCHMARK(BM_GdiDraw)->Name("gdi_draw/subject");

void BM_FreeTypeRender(benchmark::State& state) {
    FreeTypeSide& f = ft_side();
    if (f.face == nullptr) {
        state.SkipWithError("no verdana.ttf in the fonts folder");
        return;
    }
    std::u16string run = paragraph(32);
    for (auto _ : state) {
        for (char16_t c : run) {
            FT_Load_Char(f.face, c, FT_LOAD_TARGET_LCD | FT_LOAD_NO_BITMAP);
            FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_LCD);
            benchmark::DoNotOptimize(f.face->glyph->bitmap.buffer);
        }
    }
}
BENCHMARK(BM_FreeTypeRender)->Name("gdi_draw/baseline");

}  // namespace
