#include "gdi/shaping.h"

#include "gdi/internal.h"

#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>

namespace gdi {

namespace detail {
std::shared_ptr<FontData> dc_font_locked(Dc dc);  // gdi.cpp
}

namespace {

struct Item {
    std::uint32_t start = 0, end = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    std::uint16_t font = 0;
};

bool keeps_font(char32_t cp) {
    // Marks and joiners stay with the font of the character they attach to.
    auto cat = u_charType(static_cast<UChar32>(cp));
    return cat == U_NON_SPACING_MARK || cat == U_ENCLOSING_MARK || cat == U_COMBINING_SPACING_MARK ||
           cat == U_FORMAT_CHAR || (cp >= 0xFE00 && cp <= 0xFE0F);
}

int to_px(hb_position_t v) { return static_cast<int>(std::lround(v / 64.0)); }

// Cuts the logical range [start, end) into items of one script and one font.
std::vector<Item> itemize(const char16_t* text, std::uint32_t start, std::uint32_t end, ShapedText& st) {
    struct Cp {
        std::uint32_t at;
        hb_script_t script;
        int font;  // -1: follows its neighbour
    };
    std::vector<Cp> cps;
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    const FontData& base = *st.fonts[0];
    for (std::uint32_t i = start; i < end;) {
        std::uint32_t at = i;
        UChar32 c;
        U16_NEXT(text, i, end, c);
        auto cp = static_cast<char32_t>(c);
        hb_script_t s = hb_unicode_script(uf, cp);
        int font = 0;
        if (detail::glyph_index(base, cp) == 0) {
            if (keeps_font(cp)) {
                font = -1;
            } else if (auto face = detail::fallback_face(cp)) {
                auto known = std::find_if(st.fonts.begin(), st.fonts.end(),
                                          [&](const std::shared_ptr<FontData>& f) { return f->face == face; });
                if (known != st.fonts.end()) {
                    font = static_cast<int>(known - st.fonts.begin());
                } else if (auto f = detail::make_font_like(base, face); f && st.fonts.size() < 0xFFFF) {
                    st.fonts.push_back(f);
                    font = static_cast<int>(st.fonts.size() - 1);
                }
            }
        }
        cps.push_back({at, s, font});
    }
    // Common and inherited characters take the script before them (at the start: the first real one after).
    hb_script_t current = HB_SCRIPT_COMMON;
    for (const Cp& c : cps)
        if (c.script != HB_SCRIPT_COMMON && c.script != HB_SCRIPT_INHERITED && c.script != HB_SCRIPT_UNKNOWN) {
            current = c.script;
            break;
        }
    int current_font = 0;
    std::vector<Item> items;
    for (Cp& c : cps) {
        if (c.script == HB_SCRIPT_COMMON || c.script == HB_SCRIPT_INHERITED || c.script == HB_SCRIPT_UNKNOWN)
            c.script = current;
        else
            current = c.script;
        if (c.font < 0) c.font = current_font;
        current_font = c.font;
        if (items.empty() || items.back().script != c.script || items.back().font != c.font)
            items.push_back({c.at, c.at, c.script, static_cast<std::uint16_t>(c.font)});
    }
    for (std::size_t k = 0; k < items.size(); ++k) items[k].end = k + 1 < items.size() ? items[k + 1].start : end;
    return items;
}

}  // namespace

namespace detail {

bool shape_locked(const std::shared_ptr<FontData>& font, const char16_t* text, std::size_t n, ShapedText* out) {
    if (!font || text == nullptr || n == 0 || n > (1u << 24)) return false;
    ShapedText st;
    st.fonts.push_back(font);
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(n), 0, &err);
    if (U_FAILURE(err)) return false;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(n), 0, nullptr, &err);
    int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    if (U_FAILURE(err)) {
        ubidi_close(bidi);
        return false;
    }
    hb_buffer_t* buf = hb_buffer_create();
    bool ok = true;
    for (int32_t r = 0; r < runs && ok; ++r) {
        int32_t lstart = 0, len = 0;
        UBiDiDirection dir = ubidi_getVisualRun(bidi, r, &lstart, &len);
        bool rtl = dir == UBIDI_RTL;
        auto items = itemize(text, static_cast<std::uint32_t>(lstart), static_cast<std::uint32_t>(lstart + len), st);
        if (rtl) std::reverse(items.begin(), items.end());
        for (const Item& it : items) {
            FontData& f = *st.fonts[it.font];
            if (FT_Activate_Size(f.size) != 0) {
                ok = false;
                break;
            }
            // Made with this size active, so its scale is this size's.
            if (!f.shaper) {
                f.shaper.reset(hb_ft_font_create_referenced(f.face->face), hb_font_destroy);
                hb_ft_font_set_load_flags(f.shaper.get(), FT_LOAD_DEFAULT | FT_LOAD_TARGET_LCD | FT_LOAD_NO_BITMAP);
            }
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text), static_cast<int>(n),
                                it.start, static_cast<int>(it.end - it.start));
            hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_script(buf, it.script);
            hb_buffer_set_language(buf, hb_language_get_default());
            // Alphabetic segments measure as GDI measures simple text: no kerning, no ligatures.
            static const hb_feature_t plain[] = {
                {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            };
            bool alphabetic = it.script == HB_SCRIPT_LATIN || it.script == HB_SCRIPT_GREEK ||
                              it.script == HB_SCRIPT_CYRILLIC || it.script == HB_SCRIPT_COMMON;
            hb_shape(f.shaper.get(), buf, alphabetic ? plain : nullptr, alphabetic ? 3 : 0);
            unsigned count = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
            ShapedRun run;
            run.start = it.start;
            run.end = it.end;
            run.rtl = rtl;
            for (unsigned g = 0; g < count; ++g) {
                ShapedGlyph sg;
                sg.glyph = info[g].codepoint;
                sg.cluster = info[g].cluster;
                sg.advance = to_px(pos[g].x_advance);
                if (f.embolden && sg.advance > 0) ++sg.advance;
                sg.x_offset = to_px(pos[g].x_offset);
                sg.y_offset = to_px(pos[g].y_offset);
                sg.font = it.font;
                st.width += sg.advance;
                run.glyphs.push_back(sg);
            }
            st.glyph_count += run.glyphs.size();
            st.runs.push_back(std::move(run));
        }
    }
    hb_buffer_destroy(buf);
    ubidi_close(bidi);
    if (ok) *out = std::move(st);
    return ok;
}

}  // namespace detail

bool shape_text(Dc dc, const char16_t* text, std::size_t n, ShapedText* out) {
    std::lock_guard lock(detail::mutex());
    return detail::shape_locked(detail::dc_font_locked(dc), text, n, out);
}

std::vector<UnitBox> unit_boxes(const ShapedText& shaped, const char16_t* text, std::size_t n) {
    std::vector<UnitBox> boxes(n);
    std::int32_t pen = 0;
    // The visual span of each cluster of a run.
    struct Span {
        std::uint32_t cluster;
        std::int32_t left, right;
    };
    std::vector<Span> spans;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chars;
    for (const ShapedRun& run : shaped.runs) {
        spans.clear();
        for (const ShapedGlyph& g : run.glyphs) {
            spans.push_back({g.cluster, pen, pen + g.advance});
            pen += g.advance;
        }
        // One span per cluster, over all its glyphs.
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.cluster < b.cluster; });
        std::size_t kept = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (kept > 0 && spans[kept - 1].cluster == spans[k].cluster) {
                spans[kept - 1].left = std::min(spans[kept - 1].left, spans[k].left);
                spans[kept - 1].right = std::max(spans[kept - 1].right, spans[k].right);
            } else {
                spans[kept++] = spans[k];
            }
        }
        spans.resize(kept);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            std::uint32_t from = std::max(spans[k].cluster, run.start);
            std::uint32_t to = k + 1 < spans.size() ? spans[k + 1].cluster : run.end;
            to = std::min<std::uint32_t>(to, static_cast<std::uint32_t>(n));
            // Characters (not units) share the cluster's width.
            chars.clear();
            for (std::uint32_t i = from; i < to;) {
                std::uint32_t at = i;
                UChar32 c;
                U16_NEXT(text, i, to, c);
                (void)c;
                chars.emplace_back(at, i);
            }
            auto m = static_cast<std::int32_t>(chars.size());
            std::int32_t w = spans[k].right - spans[k].left;
            for (std::int32_t j = 0; j < m; ++j) {
                UnitBox b;
                b.rtl = run.rtl;
                if (run.rtl) {
                    b.left = spans[k].right - w * (j + 1) / m;
                    b.right = spans[k].right - w * j / m;
                } else {
                    b.left = spans[k].left + w * j / m;
                    b.right = spans[k].left + w * (j + 1) / m;
                }
                for (std::uint32_t u = chars[j].first; u < chars[j].second; ++u) boxes[u] = b;
            }
        }
    }
    return boxes;
}

}  // namespace gdi
