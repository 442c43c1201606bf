#include "gdi/shaping.h"

#include "gdi/internal.h"

#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace gdi {

namespace detail {
std::shared_ptr<FontData> dc_font_locked(Dc dc);  // gdi.cpp
}

namespace {

std::atomic<bool> plain_shaping{false};

// HarfBuzz's character lookups on a shaping font: FreeType's answer from the cache, and the FreeType
// font beneath for a character the face lacks (it knows the symbol fonts' second range).
hb_bool_t nominal_glyph(hb_font_t* font, void* data, hb_codepoint_t u, hb_codepoint_t* glyph, void*) {
    if (const FT_UInt g = detail::glyph_index(*static_cast<const FontData*>(data), u)) {
        *glyph = g;
        return true;
    }
    return hb_font_get_nominal_glyph(hb_font_get_parent(font), u, glyph);
}

// As FreeType's font answers many at once: up to the first character the face lacks, which HarfBuzz
// then asks alone.
unsigned nominal_glyphs(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* first_unicode,
                        unsigned unicode_stride, hb_codepoint_t* first_glyph, unsigned glyph_stride, void*) {
    const auto& font = *static_cast<const FontData*>(data);
    for (unsigned done = 0; done < count; ++done) {
        *first_glyph = detail::glyph_index(font, *first_unicode);
        if (*first_glyph == 0) return done;
        first_unicode = reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(first_unicode) +
                                                                unicode_stride);
        first_glyph = reinterpret_cast<hb_codepoint_t*>(reinterpret_cast<char*>(first_glyph) + glyph_stride);
    }
    return count;
}

hb_font_funcs_t* cached_lookup_funcs() {
    static hb_font_funcs_t* const funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, nominal_glyph, nullptr, nullptr);
        hb_font_funcs_set_nominal_glyphs_func(f, nominal_glyphs, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

// The shaping font of `f`, made with f's size active so that its scale is that size's.
hb_font_t* shaper_of(FontData& f) {
    if (!f.shaper) {
        hb_font_t* ft = hb_ft_font_create_referenced(f.face->face);
        hb_ft_font_set_load_flags(ft, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LCD | FT_LOAD_NO_BITMAP);
        hb_font_t* cached = hb_font_create_sub_font(ft);
        hb_font_destroy(ft);  // the sub-font holds it
        hb_font_set_funcs(cached, cached_lookup_funcs(), &f, nullptr);
        f.shaper.reset(cached, hb_font_destroy);
    }
    return plain_shaping ? hb_font_get_parent(f.shaper.get()) : f.shaper.get();
}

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

// 26.6 to whole pixels, half away from zero.
int to_px(hb_position_t v) {
    const std::int64_t w = v;
    return static_cast<int>(w >= 0 ? (w + 32) >> 6 : -((32 - w) >> 6));
}

// Cuts the logical range [start, end) into items of one script and one font.
std::vector<Item> itemize(const char16_t* text, std::uint32_t start, std::uint32_t end, ShapedText& st) {
    struct Cp {
        std::uint32_t at;
        hb_script_t script;
        int font;  // -1: follows its neighbour
    };
    std::vector<Cp> cps;
    cps.reserve(end - start);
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

// Units that can make a text anything but one left-to-right run: the right-to-left blocks, surrogates
// (the right-to-left planes), the marks, embeddings and isolates.
bool may_turn(char16_t u) {
    return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFB1D && u <= 0xFEFF) ||
           u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// How the letters' rules below take a character: a strong letter of either direction, a neutral, or
// something they leave to ICU.
enum class Kind : std::uint8_t { L, R, Neutral, Other };

Kind kind_of(UChar32 c) {
    switch (u_charDirection(c)) {
        case U_LEFT_TO_RIGHT: return Kind::L;
        case U_RIGHT_TO_LEFT: return Kind::R;
        case U_OTHER_NEUTRAL:
            return u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_NONE ? Kind::Neutral : Kind::Other;
        case U_WHITE_SPACE_NEUTRAL:
        case U_COMMON_NUMBER_SEPARATOR:
        case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_EUROPEAN_NUMBER_TERMINATOR: return Kind::Neutral;
        default: return Kind::Other;
    }
}

// ICU's answers for the Latin and Hebrew characters, asked once.
constexpr UChar32 KNOWN_KINDS = 0x600;

Kind known_kind(UChar32 c) {
    static const auto kinds = [] {
        std::array<Kind, KNOWN_KINDS> k{};
        for (UChar32 c = 0; c < KNOWN_KINDS; ++c) k[static_cast<std::size_t>(c)] = kind_of(c);
        return k;
    }();
    return c < KNOWN_KINDS ? kinds[static_cast<std::size_t>(c)] : kind_of(c);
}

// The runs of a text of left-to-right and right-to-left letters, spaces and punctuation other than
// brackets: no numbers, marks or controls, whose rules need the whole algorithm. There a stretch of
// neutrals between two right-to-left letters turns right to left and every other one left to right
// (so the spaces that end the text are at the paragraph's level already). False for any other text.
bool letter_runs(const char16_t* text, std::uint32_t n, std::vector<detail::DirectionRun>& runs) {
    runs.clear();
    const auto add = [&](std::uint32_t start, std::uint32_t end, bool rtl) {
        if (!runs.empty() && runs.back().rtl == rtl)
            runs.back().end = end;
        else
            runs.push_back({start, end, rtl});
    };
    bool before_rtl = false;  // the strong letter before, or the paragraph's level at the start
    std::uint32_t neutrals = 0;  // where the stretch of neutrals since that letter starts
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t at = i;
        UChar32 c;
        U16_NEXT(text, i, n, c);
        const Kind k = known_kind(c);
        if (k == Kind::Neutral) continue;
        if (k == Kind::Other) return false;
        const bool rtl = k == Kind::R;
        if (neutrals < at) add(neutrals, at, before_rtl && rtl);
        add(at, i, rtl);
        before_rtl = rtl;
        neutrals = i;
    }
    if (neutrals < n) add(neutrals, n, false);  // the text ends at the paragraph's level
    return true;
}

}  // namespace

namespace detail {

bool visual_runs(const char16_t* text, std::size_t n, std::vector<DirectionRun>& runs) {
    runs.clear();
    if (n == 0 || n > (1u << 24)) return false;
    const auto units = static_cast<std::uint32_t>(n);
    if (!plain_shaping) {
        if (std::none_of(text, text + n, may_turn)) {
            runs.push_back({0, units, false});
            return true;
        }
        if (letter_runs(text, units, runs)) return true;
    }
    runs.clear();
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(n), 0, &err);
    if (U_FAILURE(err)) return false;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(n), 0, nullptr, &err);
    const int32_t count = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    for (int32_t r = 0; r < count && U_SUCCESS(err); ++r) {
        int32_t start = 0, len = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(bidi, r, &start, &len);
        runs.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + len), dir == UBIDI_RTL});
    }
    ubidi_close(bidi);
    return U_SUCCESS(err);
}

bool shape_locked(const std::shared_ptr<FontData>& font, const char16_t* text, std::size_t n, ShapedText* out) {
    if (!font || text == nullptr || n == 0 || n > (1u << 24)) return false;
    ShapedText st;
    st.fonts.push_back(font);
    std::vector<DirectionRun> runs;
    if (!visual_runs(text, n, runs)) return false;
    // One buffer for the life of the process: shaping holds the layer's lock.
    static hb_buffer_t* const buf = hb_buffer_create();
    bool ok = true;
    for (std::size_t r = 0; r < runs.size() && ok; ++r) {
        const bool rtl = runs[r].rtl;
        auto items = itemize(text, runs[r].start, runs[r].end, st);
        if (rtl) std::reverse(items.begin(), items.end());
        for (const Item& it : items) {
            FontData& f = *st.fonts[it.font];
            if (FT_Activate_Size(f.size) != 0) {
                ok = false;
                break;
            }
            hb_font_t* shaper = shaper_of(f);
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
            hb_shape(shaper, buf, alphabetic ? plain : nullptr, alphabetic ? 3 : 0);
            unsigned count = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
            ShapedRun run;
            run.glyphs.reserve(count);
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
    if (ok) *out = std::move(st);
    return ok;
}

}  // namespace detail

bool detail::plain_shaping_on() { return plain_shaping; }

testing::PlainShaping::PlainShaping() { plain_shaping = true; }
testing::PlainShaping::~PlainShaping() { plain_shaping = false; }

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
        // One span per cluster, over all its glyphs. A right-to-left run comes with its clusters falling:
        // reversed, equal clusters swap places, which the merging below does not see.
        const auto by_cluster = [](const Span& a, const Span& b) { return a.cluster < b.cluster; };
        if (std::is_sorted(spans.rbegin(), spans.rend(), by_cluster))
            std::reverse(spans.begin(), spans.end());
        else if (!std::is_sorted(spans.begin(), spans.end(), by_cluster))
            std::stable_sort(spans.begin(), spans.end(), by_cluster);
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
            if (to == from + 1) {  // one unit, the cluster's whole box
                boxes[from] = UnitBox{spans[k].left, spans[k].right, run.rtl};
                continue;
            }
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
