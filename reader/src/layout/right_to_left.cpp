/*
 * Moves the glyphs of right-to-left text in fonts for which cleartype_variant finds a variant to
 * the pixel positions the script layer measures, and gives joining letters their measured widths
 * and joined forms. uniscribe_positions splits each row's matched glyphs into groups of one font
 * with no style break. For each group, place_group measures edges with script_edges, records a
 * pixel-snapped x for each glyph, and records a Reshape for each letter, using joining_forms and
 * presentation_form to pick its form. The galley is edited only when some glyph would change:
 * glyphs are moved first, then reshape_glyph rewrites each reshaped glyph's quad and texture
 * coordinates. push_offset inserts a leading space before a byte by widening a section or
 * splitting it.
 */
#include "layout/right_to_left.h"

#include "layout/paragraph_runs.h"
#include "layout/units.h"
#include "layout/variant_measure.h"
#include "layout/variants.h"
#include "sys/utf8.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

namespace {

using Moves = std::vector<std::pair<std::size_t, float>>;  // glyph, new x

// A right-to-left glyph given the box the script layer gave its character and, for a letter joined to a
// neighbour, the character of its joined form.
struct Reshape {
    // The glyph's index in its row.
    std::size_t glyph = 0;
    float width = 0;       // points
    char32_t form = 0;     // 0: keep the image
    // Set for every letter whose joining type is not non-joining; reshape_glyph cuts only such
    // letters' quads to their box.
    bool joining = false;  // a letter of a joining script: its image is kept within its box
    // Points into the job's sections, which must outlive the reshape.
    const text::FontId* font = nullptr;
};
using Reshapes = std::vector<Reshape>;

// The four values fit in two bits, which presentation_form packs beside the letter in its table
// key.
enum Form : std::uint8_t { ISOLATED, FINAL, INITIAL, MEDIAL };

// Arabic letters' presentation-form characters, by letter and form, read from their decompositions.
char32_t presentation_form(char32_t letter, Form form) {
    // Built once, on the first call. If the NFKC normalizer cannot be had, the table stays empty
    // and every lookup returns 0.
    static const auto table = [] {
        std::unordered_map<std::uint64_t, char32_t> t;
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
        if (U_FAILURE(status)) return t;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{0xFB50, 0xFDFF}, {0xFE70, 0xFEFC}}) {
            for (char32_t c = first; c <= last; ++c) {
                Form f;
                switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE)) {
                    case U_DT_ISOLATED: f = ISOLATED; break;
                    case U_DT_FINAL: f = FINAL; break;
                    case U_DT_INITIAL: f = INITIAL; break;
                    case U_DT_MEDIAL: f = MEDIAL; break;
                    default: continue;
                }
                UChar d[4];
                UErrorCode e = U_ZERO_ERROR;
                // Only forms that decompose to a single BMP code unit are kept, so the key is that
                // one letter. For duplicate keys, emplace keeps the first code point met in range
                // order.
                if (unorm2_getRawDecomposition(nfkc, static_cast<UChar32>(c), d, 4, &e) != 1 || U_FAILURE(e) ||
                    U16_IS_SURROGATE(d[0]))
                    continue;
                // Key layout: the letter shifted left two bits, with the form in the low bits. The
                // lookup builds the same key from its arguments.
                t.emplace(std::uint64_t{d[0]} << 2 | f, c);
            }
        }
        return t;
    }();
    const auto it = table.find(std::uint64_t{letter} << 2 | form);
    return it == table.end() ? 0 : it->second;
}

int joining_type(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE); }

// Each character's form by the joining of its neighbours in text order (marks are passed over).
std::vector<Form> joining_forms(const std::u32string& chars) {
    const auto joins_after = [](int t) {
        return t == U_JT_DUAL_JOINING || t == U_JT_LEFT_JOINING || t == U_JT_JOIN_CAUSING;
    };
    const auto joins_before = [](int t) {
        return t == U_JT_DUAL_JOINING || t == U_JT_RIGHT_JOINING || t == U_JT_JOIN_CAUSING;
    };
    std::vector<int> types(chars.size());
    for (std::size_t k = 0; k < chars.size(); ++k) types[k] = joining_type(chars[k]);
    std::vector<Form> forms(chars.size(), ISOLATED);
    std::size_t previous = SIZE_MAX;  // the last character that is no mark
    for (std::size_t k = 0; k < chars.size(); ++k) {
        // Transparent characters (marks) neither join nor break a join, so a letter joins across
        // its marks to the next letter.
        if (types[k] == U_JT_TRANSPARENT) continue;
        if (previous != SIZE_MAX && joins_after(types[previous]) && joins_before(types[k])) {
            // A letter already FINAL that also joins forward becomes MEDIAL. For three
            // dual-joining letters the forms go from INITIAL, FINAL, ISOLATED to INITIAL, MEDIAL,
            // FINAL.
            forms[previous] = forms[previous] == FINAL ? MEDIAL : INITIAL;
            forms[k] = FINAL;
        }
        // Any other non-mark character, joining or not, becomes the one the next character tries
        // to join to.
        previous = k;
    }
    return forms;
}

// The moves of one group: glyphs [first, end) of a row showing text bytes [begin, stop).
void place_group(const text::Galley& galley, const text::Row& row, const RowGlyphs& map, std::size_t first,
                 std::size_t end, std::uint64_t begin, std::uint64_t stop, bool after_break,
                 VariantMeasure& measure, Moves& moves, Reshapes& reshapes) {
    const std::string_view text = galley.job->text;
    // Groups that are empty, out of range, off a character boundary or free of right-to-left
    // characters are left as the toolkit placed them.
    if (begin >= stop || stop > text.size() || !on_char_boundary(text, begin) || !on_char_boundary(text, stop)) return;
    const std::string_view group = text.substr(begin, stop - begin);
    if (!has_right_to_left(group)) return;
    // The space the line breaking removed gives the script layer its context.
    std::string measured(after_break ? 1 : 0, ' ');
    measured.append(group);

    const auto& sections = galley.job->sections;
    const std::uint32_t si = row.glyphs[first].section_index;
    if (si >= sections.size()) return;
    const text::FontId& font = sections[si].format.font_id;
    const auto variant = cleartype_variant(font.family.name_view());
    if (!variant) return;
    const double ppp = galley.pixels_per_point;
    const double size_px = static_cast<double>(font.size) * ppp;
    const double rounded = round_half_away(size_px);
    // Sizes that round outside 1 to 65535 pixels are not measured.
    if (!(rounded >= 1 && rounded <= 65535)) return;
    const auto px = static_cast<std::uint32_t>(rounded);
    // A scale other than 1 is passed only when the rounded size equals the variant's own pixel
    // size; it carries the fractional part of the size.
    const double scale = px == variant->px ? size_px / px : 1.0;

    const auto edges = measure.script_edges(*variant, px, scale, measured);
    if (!edges) return;
    // The prefix space's own width is subtracted later, so the group's first real character lands
    // at the group's toolkit start.
    const double prefix = after_break ? (*edges)[0].right - (*edges)[0].left : 0;
    const std::u32string chars = sys::utf8::decode(measured);
    const std::vector<Form> forms = joining_forms(chars);
    const double x0 = row.glyphs[first].pos.x;
    float difference = 0;
    std::uint64_t pos = begin;
    std::size_t k = after_break ? 1 : 0;
    for (std::size_t i = first; i < end; ++i) {
        const float old_x = row.glyphs[i].pos.x;
        if (!map.glyphs[i].matched) {
            // An unmatched glyph follows the shift of the last matched glyph before it.
            if (difference != 0) moves.emplace_back(i, old_x + difference);
            continue;
        }
        while (pos < map.glyphs[i].offset && pos < stop) {
            pos += sys::utf8::decode_at(text, pos).size;
            ++k;
        }
        // Stops at the first glyph whose character index passes the measured edges; the glyphs
        // after it keep their positions.
        if (k >= edges->size()) break;
        const CharEdges& e = (*edges)[k];
        // The glyph's left edge in pixels, rounded and turned back to points. With ppp 2, x0 10pt
        // (20px), no prefix and a left edge of 7.3px, x is 27px, that is 13.5pt. The min takes the
        // left side whichever way the edges run.
        const auto x = static_cast<float>(round_half_away(x0 * ppp - prefix + std::min(e.left, e.right)) / ppp);
        difference = x - old_x;
        moves.emplace_back(i, x);
        // The glyph the toolkit holds is the character drawn alone. A right-to-left letter takes the width the
        // script layer gave it and, joined to a neighbour, the image of its joined form. A letter followed by
        // a mark shares its box with the mark, so it keeps what it has.
        const char32_t c = k < chars.size() ? chars[k] : 0;
        const bool marked = k + 1 < chars.size() && joining_type(chars[k + 1]) == U_JT_TRANSPARENT;
        const int type = joining_type(c);
        // Marks, and letters followed by a mark, get no reshape.
        if (is_right_to_left(c) && type != U_JT_TRANSPARENT && !marked && k < forms.size())
            reshapes.push_back({i, static_cast<float>(std::abs(e.right - e.left) / ppp),
                                forms[k] == ISOLATED ? 0 : presentation_form(c, forms[k]), type != U_JT_NON_JOINING,
                                &font});
    }
}

// The glyph's box becomes the script layer's. A joining letter's quad shows its joined form when one is given,
// and is cut to the box (give or take a pixel of antialiasing), so that a form the font cannot give alone
// never covers a neighbour.
void reshape_glyph(text::Row& row, const Reshape& e, const text::Fonts& fonts, float ppp) {
    text::Glyph& g = row.glyphs[e.glyph];
    g.advance_width = e.width;
    const auto [v0, v1] = row.glyph_vertices(e.glyph);
    auto& vertices = row.visuals.mesh.vertices;
    // Only a glyph drawn as a single quad of four vertices is reshaped further; otherwise only its
    // advance width changes.
    if (v1 != v0 + 4 || v1 > vertices.size()) return;
    gfx::Rect quad = gfx::Rect::nothing(), uv = gfx::Rect::nothing();
    for (std::uint32_t v = v0; v < v1; ++v) {
        quad.extend_with(vertices[v].pos);
        uv.extend_with(vertices[v].uv);
    }
    // The middle of the glyph's current quad, taken before any change, sorts each vertex into a
    // corner when the vertices are rewritten.
    const gfx::Pos2 middle{(quad.min.x + quad.max.x) / 2, (quad.min.y + quad.max.y) / 2};
    if (e.form != 0) {
        // If the font gives no image for the joined form, the glyph keeps its own image and box.
        if (const auto joined = fonts.hooked_glyph(e.font->family, e.font->size * ppp, e.form)) {
            // The joined image's top-left corner is snapped to whole pixels; its size is kept.
            const auto px = [&](float v) { return static_cast<float>(round_half_away(double(v) * ppp) / ppp); };
            const float left = px(g.pos.x + joined->quad.min.x), top = px(g.pos.y + joined->quad.min.y);
            quad = gfx::Rect{{left, top}, {left + joined->quad.width(), top + joined->quad.height()}};
            uv = joined->uv;
            g.key = joined->key;
        }
    }
    if (!e.joining) return;
    // One pixel of slack on each side, in points, so antialiased edges are not cut.
    const float slack = 1 / ppp;
    const float lo = g.pos.x - slack, hi = g.pos.x + e.width + slack;
    const float w = quad.width();
    float u0 = uv.min.x, u1 = uv.max.x;
    float x0 = quad.min.x, x1 = quad.max.x;
    if (w > 0 && x0 < lo) {
        // The texture is cut in proportion to the quad. With a quad from 0 to 10 and lo at 2, the
        // left fifth of the texture width is dropped and x0 becomes 2.
        u0 += (u1 - u0) * std::min(1.0f, (lo - x0) / w);
        // The min keeps x0 from passing x1 when the box lies wholly right of the quad.
        x0 = std::min(lo, x1);
    }
    if (w > 0 && x1 > hi) {
        u1 -= (uv.max.x - uv.min.x) * std::min(1.0f, (x1 - hi) / w);
        x1 = std::max(hi, x0);
    }
    for (std::uint32_t v = v0; v < v1; ++v) {
        gfx::Vertex& vx = vertices[v];
        const bool right = vx.pos.x > middle.x, bottom = vx.pos.y > middle.y;
        vx.pos = {right ? x1 : x0, bottom ? quad.max.y : quad.min.y};
        vx.uv = {right ? u1 : u0, bottom ? uv.max.y : uv.min.y};
    }
}

}  // namespace

bool has_right_to_left(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII bytes are skipped without decoding.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
        if (is_right_to_left(d.c)) return true;
        pos += d.size;
    }
    return false;
}

text::GalleyPtr uniscribe_positions(const text::GalleyPtr& galley, const text::TextContext& ctx,
                                    std::span<const std::uint64_t> style_breaks,
                                    std::span<const std::uint64_t> break_offsets) {
    // The same galley is returned whenever nothing is changed.
    if (!galley || !galley->job || !has_right_to_left(galley->job->text)) return galley;
    const text::TextJob& job = *galley->job;
    const bool variant_text = std::any_of(job.sections.begin(), job.sections.end(), [](const text::TextSection& s) {
        return cleartype_variant(s.format.font_id.family.name_view()).has_value();
    });
    // Justified jobs are left alone.
    if (!variant_text || job.justify) return galley;
    const auto measure = variant_measure(ctx);
    if (!measure) return galley;

    const auto section_of = [&](const text::Glyph& g) -> const text::TextSection* {
        return g.section_index < job.sections.size() ? &job.sections[g.section_index] : nullptr;
    };
    const auto same_font = [&](const text::Glyph& a, const text::Glyph& b) {
        const text::TextSection* sa = section_of(a);
        const text::TextSection* sb = section_of(b);
        if (!sa || !sb) return sa == sb;
        return sa->format.font_id.size == sb->format.font_id.size &&
               sa->format.font_id.family.name_view() == sb->format.font_id.family.name_view();
    };

    const std::vector<RowGlyphs> maps = run_glyph_ranges(*galley);
    std::vector<Moves> moves(galley->rows.size());
    std::vector<Reshapes> reshapes(galley->rows.size());
    bool moved = false;
    for (std::size_t r = 0; r < galley->rows.size(); ++r) {
        const text::Row& row = galley->rows[r];
        const RowGlyphs& map = maps[r];
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (!map.glyphs[i].matched) continue;
            // A new group starts at the first matched glyph, on a change of font size or family
            // name, or at a style break.
            if (starts.empty() || !same_font(row.glyphs[i], row.glyphs[starts.back()]) ||
                std::binary_search(style_breaks.begin(), style_breaks.end(), map.glyphs[i].offset))
                starts.push_back(i);
        }
        if (starts.empty()) continue;
        // The last group's text runs to the end of the row's last matched character.
        std::uint64_t row_stop = 0;
        for (std::size_t i = row.glyphs.size(); i-- > 0;) {
            if (map.glyphs[i].matched) {
                row_stop = map.glyphs[i].offset + sys::utf8::decode_at(job.text, map.glyphs[i].offset).size;
                break;
            }
        }
        for (std::size_t g = 0; g < starts.size(); ++g) {
            const bool last = g + 1 == starts.size();
            const std::size_t first = starts[g];
            const std::uint64_t begin = map.glyphs[first].offset;
            // Only a row's first group can follow a break, and only when the byte before it is in
            // break_offsets, which must be sorted.
            const bool after_break = g == 0 && begin != 0 &&
                                     std::binary_search(break_offsets.begin(), break_offsets.end(), begin - 1);
            place_group(*galley, row, map, first, last ? row.glyphs.size() : starts[g + 1], begin,
                        last ? row_stop : map.glyphs[starts[g + 1]].offset, after_break, *measure, moves[r],
                        reshapes[r]);
        }
        // Recorded moves and reshapes may equal what the glyph already has, so the galley is
        // edited only when at least one differs.
        for (const auto& [i, x] : moves[r]) moved |= x != row.glyphs[i].pos.x;
        for (const Reshape& e : reshapes[r]) moved |= e.form != 0 || e.width != row.glyphs[e.glyph].advance_width;
    }
    if (!moved) return galley;
    return edit_galley(*galley, [&](text::Galley& copy) {
        for (std::size_t r = 0; r < copy.rows.size(); ++r) {
            for (const auto& [i, x] : moves[r])
                if (const float dx = x - copy.rows[r].glyphs[i].pos.x; dx != 0) move_glyph_x(copy.rows[r], i, dx);
            for (const Reshape& e : reshapes[r]) reshape_glyph(copy.rows[r], e, *ctx.fonts, copy.pixels_per_point);
            // Reshaped quads change the mesh, so its bounds are recomputed for those rows only.
            if (!reshapes[r].empty()) copy.rows[r].recompute_mesh_bounds();
        }
    });
}

// The first section whose byte range holds the offset gets the space; an offset outside every
// section adds nothing.
void push_offset(text::TextJob& job, std::uint64_t offset, float x) {
    auto& sections = job.sections;
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const text::TextSection& s) {
        return s.byte_range.start <= offset && offset < s.byte_range.end;
    });
    if (it == sections.end()) return;
    if (it->byte_range.start == offset) {
        // Gaps at a section's start add up in its leading space.
        it->leading_space += x;
        return;
    }
    // Otherwise the section is split at the offset. The tail keeps its format and carries the
    // space: a section covering bytes 0 to 20 split at 8 becomes sections 0 to 8 and 8 to 20, and
    // the second gets the space.
    text::TextSection tail = *it;
    tail.byte_range.start = offset;
    tail.leading_space = x;
    it->byte_range.end = offset;
    sections.insert(std::next(it), std::move(tail));
}

}  // namespace layout
