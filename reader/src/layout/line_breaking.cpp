#include "layout/line_breaking.h"

#include "layout/paragraph_runs.h"
#include "layout/right_to_left.h"
#include "layout/units.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace layout {

namespace {

// One glyph of a row of the measuring layout, in points from the block's left edge.
struct Cell {
    char32_t chr = 0;
    double left = 0, right = 0;
};

// A break found in a row: its glyph, and whether that glyph itself overflowed.
struct Found {
    std::size_t glyph = 0;
    bool overflow = false;
};

struct Entry {
    std::uint64_t offset = 0;
    float width = 0;
    bool new_style = false;
    bool overflow = false;
};

bool is_space_or_tab(char32_t c) { return c == U' ' || c == U'\t'; }

bool is_ascii_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Moves the cells of the row's right-to-left runs to the widths GDI gives them, and the cells after
// them along; true when some run was measured. Runs end at a style break or a later section.
bool apply_gdi_widths(const text::Galley& galley, const RowGlyphs& map, std::span<const std::size_t> section_of,
                      std::span<const std::uint64_t> style_breaks, VariantMeasure& gdi,
                      std::vector<Cell>& cells) {
    const std::string_view text = galley.job->text;
    const auto& sections = galley.job->sections;
    const double ppp = galley.pixels_per_point;
    const auto is_break = [&](std::uint64_t at) {
        return std::binary_search(style_breaks.begin(), style_breaks.end(), at);
    };
    double t = 0;
    bool corrected = false;
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n;) {
        if (!map.glyphs[i].matched) {
            cells[i].left += t;
            cells[i].right += t;
            ++i;
            continue;
        }
        const std::size_t si = section_of[i];
        std::size_t j = i + 1;
        while (j < n && !(map.glyphs[j].matched && (section_of[j] != si || is_break(map.glyphs[j].offset)))) ++j;
        const std::uint64_t begin = map.glyphs[i].offset;
        std::uint64_t end = begin;
        for (std::size_t k = i; k < j; ++k)
            if (map.glyphs[k].matched)
                end = map.glyphs[k].offset + sys::utf8::decode_at(text, map.glyphs[k].offset).size;
        const std::string_view run = text.substr(begin, end - begin);

        std::optional<std::vector<float>> extents;
        if (si != SectionCursor::NONE && has_right_to_left(run)) {
            const text::FontId& font = sections[si].format.font_id;
            extents = gdi.fit_text(font.family, static_cast<float>(font.size * ppp), run);
            if (extents && extents->size() != char_count(run)) extents.reset();
        }
        if (!extents) {
            for (std::size_t k = i; k < j; ++k) {
                cells[k].left += t;
                cells[k].right += t;
            }
            i = j;
            continue;
        }
        const std::vector<float>& e = *extents;
        const double base = cells[i].left + t;
        const double old_right = cells[j - 1].right;
        double change = 0;
        std::uint64_t pos = begin;
        std::size_t nth = 0;
        for (std::size_t k = i; k < j; ++k) {
            if (!map.glyphs[k].matched) {
                cells[k].left += change;
                cells[k].right += change;
                continue;
            }
            for (; pos < map.glyphs[k].offset && pos < end; ++nth) pos += sys::utf8::decode_at(text, pos).size;
            const double left = base + (nth > 0 && nth - 1 < e.size() ? e[nth - 1] / ppp : 0.0);
            const double right = nth < e.size() ? base + e[nth] / ppp : left;
            change = left - cells[k].left;
            cells[k].left = left;
            cells[k].right = right;
        }
        t = cells[j - 1].right - old_right;
        corrected = true;
        i = j;
    }
    return corrected;
}

// The breaks of one row at width w, by the reader's rules. Only breaks at spaces and tabs are
// recorded; the others only move the count on.
void find_breaks(std::span<const Cell> cells, const RowGlyphs& map, std::span<const std::uint64_t> style_breaks,
                 double w, std::vector<Found>& found) {
    const std::size_t n = cells.size();
    if (n == 0) return;
    const double indent = cells[0].left;
    bool retried = false;
    std::size_t s = 0;
    double x0 = 0;
    // The glyph nearest before `o` (from s on) that `pred` accepts; n when there is none.
    const auto nearest_before = [&](std::size_t o, auto pred) {
        for (std::size_t k = o; k-- > s;)
            if (pred(cells[k].chr)) return k;
        return n;
    };
    while (s < n) {
        std::size_t o = s;
        while (o < n && !(cells[o].right - x0 > w)) ++o;
        if (o == n) return;
        std::size_t next;
        if (is_space_or_tab(cells[o].chr)) {
            found.push_back({o, true});
            const bool starts_style =
                map.glyphs[o].matched &&
                std::binary_search(style_breaks.begin(), style_breaks.end(), map.glyphs[o].offset);
            next = o > s && starts_style && cells[o].right - cells[o].left <= w ? o : o + 1;
        } else if (const std::size_t sp = nearest_before(o, is_space_or_tab); sp != n) {
            found.push_back({sp, false});
            next = sp + 1;
        } else if (s == 0 && indent > 0 && !retried) {
            // An indented hard line with nowhere to break: measured once more from its indent.
            x0 = indent;
            retried = true;
            continue;
        } else if (o == s) {
            next = s + 1;
        } else if (const std::size_t h = nearest_before(o, [](char32_t c) { return c == U'-'; }); h != n) {
            next = h + 1;
        } else if (const std::size_t p = nearest_before(o, is_ascii_punctuation); p != n) {
            next = p + 1;
        } else {
            next = o;
        }
        s = next;
        if (s < n) x0 = cells[s].left;
    }
}

// The line feed at `at` ends the section before it, and the text after it starts a section that
// begins `width` in, so the row after a style change keeps the room of the space it lost.
void end_section_at(std::vector<text::TextSection>& sections, std::uint64_t at, float width) {
    auto holds = std::find_if(sections.begin(), sections.end(), [&](const text::TextSection& s) {
        return s.byte_range.start <= at && at < s.byte_range.end;
    });
    if (holds != sections.end()) {
        if (holds->byte_range.start < at) {
            text::TextSection tail = *holds;
            tail.byte_range.start = at + 1;
            tail.leading_space = 0;
            holds->byte_range.end = at + 1;
            if (tail.byte_range.start < tail.byte_range.end) sections.insert(std::next(holds), std::move(tail));
        } else if (holds != sections.begin() && std::prev(holds)->byte_range.end == at) {
            std::prev(holds)->byte_range.end = at + 1;
            holds->byte_range.start = at + 1;
            if (holds->byte_range.start >= holds->byte_range.end) {
                const float lead = holds->leading_space;
                holds = sections.erase(holds);
                if (holds != sections.end()) holds->leading_space += lead;
            }
        }
    }
    const auto after = std::find_if(sections.begin(), sections.end(),
                                    [&](const text::TextSection& s) { return s.byte_range.start == at + 1; });
    if (after != sections.end()) after->leading_space += width;
}

// Writes one break into a job; false when its byte is no longer a space or tab.
bool write_break(text::TextJob& job, const Entry& e) {
    if (e.offset >= job.text.size() || (job.text[e.offset] != ' ' && job.text[e.offset] != '\t')) return false;
    job.text[e.offset] = '\n';
    if (e.new_style) end_section_at(job.sections, e.offset, e.width);
    return true;
}

}  // namespace

LineBreaks break_lines(const text::TextContext& ctx, text::TextJob& job, std::optional<text::TextJob>& overlay,
                       std::span<const std::uint64_t> style_breaks, bool right_to_left,
                       VariantMeasure* gdi) {
    LineBreaks out;
    const double w = round_half_away(job.wrap.max_width) + (job.round_output_size ? 0.5 : 0.0);
    if (!std::isfinite(w)) return out;

    text::TextJob measuring = job;
    measuring.wrap.max_width = INFINITY;
    measuring.justify = false;
    measuring.halign = gfx::Align::Left;
    // Only positions are read: nothing painted spares the toolkit its meshes.
    for (text::TextSection& s : measuring.sections) {
        s.format.color = gfx::Color32::TRANSPARENT;
        s.format.background = gfx::Color32::TRANSPARENT;
        s.format.underline = {};
        s.format.strikethrough = {};
    }
    const text::GalleyPtr galley = ctx.fonts->layout(std::move(measuring));
    if (w >= galley->size().x) return out;

    const std::vector<RowGlyphs> maps = run_glyph_ranges(*galley);
    const bool gdi_widths = right_to_left && gdi;
    SectionCursor cursor(galley->job->sections);
    std::vector<Entry> entries;
    std::vector<Cell> cells;
    std::vector<std::size_t> section_of;
    std::vector<Found> found;
    bool corrected = false;
    double excess = 0;  // the largest width the toolkit measured beyond GDI's
    for (std::size_t r = 0; r < galley->rows.size(); ++r) {
        const text::Row& row = galley->rows[r];
        const RowGlyphs& map = maps[r];
        cells.clear();
        section_of.clear();
        double before = 0;
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const text::Glyph& g = row.glyphs[i];
            const double left = double(row.pos.x) + g.pos.x;
            cells.push_back({g.chr, left, left + g.advance_width});
            before = std::max(before, cells.back().right);
            if (gdi_widths)
                section_of.push_back(map.glyphs[i].matched ? cursor.find(map.glyphs[i].offset) : SectionCursor::NONE);
        }
        if (gdi_widths && apply_gdi_widths(*galley, map, section_of, style_breaks, *gdi, cells)) {
            corrected = true;
            double after = 0;
            for (const Cell& c : cells) after = std::max(after, c.right);
            excess = std::max(excess, before - after);
        }
        found.clear();
        find_breaks(cells, map, style_breaks, w, found);
        for (const Found& f : found) {
            if (!map.glyphs[f.glyph].matched) continue;
            const std::uint64_t at = map.glyphs[f.glyph].offset;
            const bool new_style = f.overflow && std::binary_search(style_breaks.begin(), style_breaks.end(), at);
            entries.push_back({at, row.glyphs[f.glyph].advance_width, new_style, f.overflow});
        }
    }

    // Without GDI widths the toolkit's own wrapping places the earlier-space breaks.
    if (!corrected) std::erase_if(entries, [](const Entry& e) { return !e.overflow; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.offset < b.offset; });

    for (const Entry& e : entries) {
        // A space found twice (once overflowing, once earlier) is written once.
        if (!write_break(job, e)) continue;
        if (e.new_style)
            out.style_changes.push_back(e.offset);
        else
            out.break_spaces.push_back({e.offset, e.width});
        if (!e.overflow) out.earlier_spaces.push_back({e.offset, e.width});
    }
    if (overlay)
        for (const Entry& e : entries) write_break(*overlay, e);

    if (corrected) {
        const auto widened = static_cast<float>(w + excess + 1);
        job.wrap.max_width = widened;
        if (overlay) overlay->wrap.max_width = widened;
    }
    return out;
}

}  // namespace layout
