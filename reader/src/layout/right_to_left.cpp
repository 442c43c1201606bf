#include "layout/right_to_left.h"

#include "layout/paragraph_runs.h"
#include "layout/units.h"
#include "layout/variant_measure.h"
#include "layout/variants.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace layout {

namespace {

using Moves = std::vector<std::pair<std::size_t, float>>;  // glyph, new x

// The moves of one group: glyphs [first, end) of a row showing text bytes [begin, stop).
void place_group(const text::Galley& galley, const text::Row& row, const RowGlyphs& map, std::size_t first,
                 std::size_t end, std::uint64_t begin, std::uint64_t stop, bool after_break,
                 VariantMeasure& measure, Moves& moves) {
    const std::string_view text = galley.job->text;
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
    if (!(rounded >= 1 && rounded <= 65535)) return;
    const auto px = static_cast<std::uint32_t>(rounded);
    const double scale = px == variant->px ? size_px / px : 1.0;

    const auto edges = measure.script_edges(*variant, px, scale, measured);
    if (!edges) return;
    const double prefix = after_break ? (*edges)[0].right - (*edges)[0].left : 0;
    const double x0 = row.glyphs[first].pos.x;
    float difference = 0;
    std::uint64_t pos = begin;
    std::size_t k = after_break ? 1 : 0;
    for (std::size_t i = first; i < end; ++i) {
        const float old_x = row.glyphs[i].pos.x;
        if (!map.glyphs[i].matched) {
            if (difference != 0) moves.emplace_back(i, old_x + difference);
            continue;
        }
        while (pos < map.glyphs[i].offset && pos < stop) {
            pos += sys::utf8::decode_at(text, pos).size;
            ++k;
        }
        if (k >= edges->size()) break;
        const CharEdges& e = (*edges)[k];
        const auto x = static_cast<float>(round_half_away(x0 * ppp - prefix + std::min(e.left, e.right)) / ppp);
        difference = x - old_x;
        moves.emplace_back(i, x);
    }
}

}  // namespace

bool has_right_to_left(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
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
    if (!galley || !galley->job || !has_right_to_left(galley->job->text)) return galley;
    const text::TextJob& job = *galley->job;
    const bool variant_text = std::any_of(job.sections.begin(), job.sections.end(), [](const text::TextSection& s) {
        return cleartype_variant(s.format.font_id.family.name_view()).has_value();
    });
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
    bool moved = false;
    for (std::size_t r = 0; r < galley->rows.size(); ++r) {
        const text::Row& row = galley->rows[r];
        const RowGlyphs& map = maps[r];
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (!map.glyphs[i].matched) continue;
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
            const bool after_break = g == 0 && begin != 0 &&
                                     std::binary_search(break_offsets.begin(), break_offsets.end(), begin - 1);
            place_group(*galley, row, map, first, last ? row.glyphs.size() : starts[g + 1], begin,
                        last ? row_stop : map.glyphs[starts[g + 1]].offset, after_break, *measure, moves[r]);
        }
        for (const auto& [i, x] : moves[r]) moved |= x != row.glyphs[i].pos.x;
    }
    if (!moved) return galley;
    return edit_galley(*galley, [&](text::Galley& copy) {
        for (std::size_t r = 0; r < copy.rows.size(); ++r)
            for (const auto& [i, x] : moves[r])
                if (const float dx = x - copy.rows[r].glyphs[i].pos.x; dx != 0) move_glyph_x(copy.rows[r], i, dx);
    });
}

void push_offset(text::TextJob& job, std::uint64_t offset, float x) {
    auto& sections = job.sections;
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const text::TextSection& s) {
        return s.byte_range.start <= offset && offset < s.byte_range.end;
    });
    if (it == sections.end()) return;
    if (it->byte_range.start == offset) {
        it->leading_space += x;
        return;
    }
    text::TextSection tail = *it;
    tail.byte_range.start = offset;
    tail.leading_space = x;
    it->byte_range.end = offset;
    sections.insert(std::next(it), std::move(tail));
}

}  // namespace layout
