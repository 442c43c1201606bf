/*
 * Works out, for each row of a probe layout, how far GDI's whole-pixel advances would put each
 * glyph from the toolkit's fractional position, and writes those differences into the text job as
 * leading spaces. RowPlacement handles a row in two passes. The first pass splits the matched
 * glyphs into runs of one font with no style break. The second measures each run with GDI and
 * turns the cumulative advances into pixel offsets per glyph, recording a Gap wherever the offset
 * changes. correct_placement applies all gaps to copies of the job and overlay, lays them out
 * again, and keeps the copies only if moved_by finds every glyph shifted by exactly its offset.
 */
#include "layout/placement.h"

#include "layout/paragraph_runs.h"
#include "layout/right_to_left.h"
#include "layout/units.h"
#include "sys/log.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

namespace {

// A leading space to insert before the character at byte `offset` of the job's text; `width` is
// the change in pixel offset at that glyph, converted back to points.
struct Gap {
    std::uint64_t offset = 0;
    float width = 0;  // points
};

// Glyphs of a row that share a section's family and size, with no style break among them.
struct Run {
    std::size_t first = 0;   // glyph
    std::uint64_t byte = 0;  // of its first character
    // NONE when the cursor finds no section for the byte. Such a run is never measured, and since
    // same_font is false for NONE, each such glyph starts a run of its own.
    std::size_t section = SectionCursor::NONE;
};

// The glyph's x in points from the galley's origin: the row's position plus the glyph's position
// within the row.
double block_x(const text::Row& row, std::size_t i) { return double(row.pos.x) + row.glyphs[i].pos.x; }

// Every span is searched with binary_search or partition_point, so each must be sorted by offset.
struct Breaks {
    std::span<const std::uint64_t> style_breaks, style_changes;
    std::span<const BreakSpace> break_spaces;
};

class RowPlacement {
public:
    // text_ and sections_ refer into the probe's job, and gdi and breaks are held by reference, so
    // all of them must outlive this object.
    RowPlacement(const text::Galley& probe, VariantMeasure& gdi, const Breaks& breaks)
        : text_(probe.job->text),
          sections_(probe.job->sections),
          ppp_(probe.pixels_per_point),
          gdi_(gdi),
          breaks_(breaks),
          cursor_(sections_) {}

    // The offset in pixels of each glyph of the row; the gaps that make them go to `gaps`.
    void place(const text::Row& row, const RowGlyphs& map, std::vector<std::int32_t>& offsets, std::vector<Gap>& gaps) {
        const std::size_t n = row.glyphs.size();
        // Every glyph starts at offset zero, so glyphs before the first matched one are never
        // moved.
        offsets.assign(n, 0);
        runs_.clear();
        std::uint64_t row_end = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!map.glyphs[i].matched) continue;
            const std::uint64_t at = map.glyphs[i].offset;
            row_end = at + sys::utf8::decode_at(text_, at).size;
            const std::size_t si = cursor_.find(at);
            // A run starts at the first matched glyph, where the family or size changes, or at a
            // style break. Unmatched glyphs belong to the run before them.
            if (runs_.empty() || !same_font(si, runs_.back().section) || is_style_break(at))
                runs_.push_back({i, at, si});
        }

        std::int32_t previous = 0;
        double base = 0, width = 0;
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            const Run& run = runs_[k];
            const bool last = k + 1 == runs_.size();
            const std::size_t glyph_end = last ? n : runs_[k + 1].first;
            const std::uint64_t text_end = last ? row_end : runs_[k + 1].byte;
            // If a run's text is empty, lies outside the text or misses a character boundary, the
            // rest of the row keeps the last offset and gets no further gaps.
            if (text_end <= run.byte || text_end > text_.size() || !on_char_boundary(text_, run.byte) ||
                !on_char_boundary(text_, text_end)) {
                std::fill(offsets.begin() + static_cast<std::ptrdiff_t>(run.first), offsets.end(), previous);
                return;
            }
            const std::string_view run_text = text_.substr(run.byte, text_end - run.byte);
            // A style change turned into a line feed lost its space at the row's start, a converted
            // space its room at the row's end: GDI measures them back in.
            const bool prefix =
                k == 0 && run.byte > 0 &&
                std::binary_search(breaks_.style_changes.begin(), breaks_.style_changes.end(), run.byte - 1);
            const bool suffix = last && row.ends_with_newline && is_break_space(map.end);
            const auto extents = measure(run.section, run_text, prefix, suffix);

            const double first_x = block_x(row, run.first) * ppp_;
            // Runs are laid end to end. The first starts at its toolkit x, less the added space
            // when there is a prefix. With first_x 30px and a 4px prefix, base is 26px, and the
            // prefix's own extent brings the first character back to 30px.
            base = k == 0 ? first_x - (prefix && extents ? (*extents)[0] : 0.0) : base + width;
            // The run's GDI width without the added trailing space. With no extents, it is the
            // toolkit's span from the run's first glyph to the end of its last glyph's advance.
            width = extents ? (*extents)[extents->size() - 1 - (suffix ? 1 : 0)]
                            : (block_x(row, glyph_end - 1) + row.glyphs[glyph_end - 1].advance_width) * ppp_ - first_x;

            std::uint64_t pos = run.byte;
            std::size_t nth = 0;
            for (std::size_t g = run.first; g < glyph_end; ++g) {
                std::int32_t offset = previous;
                const bool row_start = k == 0 && g == run.first;
                if (map.glyphs[g].matched && !row_start) {
                    // nth counts the characters from the run's start up to this glyph's byte. pos
                    // only moves forward, so a glyph whose byte lies behind pos reuses the current
                    // count.
                    for (; pos < map.glyphs[g].offset && pos < text_end; ++nth)
                        pos += sys::utf8::decode_at(text_, pos).size;
                    // Without extents, the glyph keeps its toolkit distance from the run's first
                    // glyph, shifted only by how far earlier runs moved this run's start.
                    double target = base + block_x(row, g) * ppp_ - first_x;
                    if (extents) {
                        const std::size_t e = nth + (prefix ? 1 : 0);
                        target = base + (e > 0 && e - 1 < extents->size() ? (*extents)[e - 1] : 0.0);
                    }
                    // With ppp 1.5, a glyph at 10.2pt (15.3px) whose GDI position is 16px gets
                    // round_half_away(0.7), which is 1.
                    offset = saturating_cast<std::int32_t>(round_half_away(target - block_x(row, g) * ppp_));
                    if (is_hebrew_mark(row.glyphs[g].chr)) offset = previous;
                    // A gap records only the change from the previous glyph, since a leading space
                    // moves everything after it. Going from offset 0 to 1 at ppp 1.5 gives a gap
                    // of about 0.667pt.
                    if (offset != previous) gaps.push_back({map.glyphs[g].offset, float((offset - previous) / ppp_)});
                } else if (row_start) {
                    // The row's first glyph stays where the toolkit put it; unmatched glyphs take
                    // the previous offset.
                    offset = 0;
                }
                offsets[g] = offset;
                previous = offset;
            }
        }
    }

private:
    bool same_font(std::size_t a, std::size_t b) const {
        if (a == SectionCursor::NONE || b == SectionCursor::NONE) return false;
        const text::FontId& x = sections_[a].format.font_id;
        const text::FontId& y = sections_[b].format.font_id;
        return x.family == y.family && x.size == y.size;
    }
    bool is_style_break(std::uint64_t at) const {
        return std::binary_search(breaks_.style_breaks.begin(), breaks_.style_breaks.end(), at);
    }
    bool is_break_space(std::uint64_t at) const {
        const auto it = std::partition_point(breaks_.break_spaces.begin(), breaks_.break_spaces.end(),
                                             [&](const BreakSpace& b) { return b.offset < at; });
        return it != breaks_.break_spaces.end() && it->offset == at;
    }

    // GDI's cumulative advances over the run's text with its added spaces, one per character, or none.
    std::optional<std::vector<float>> measure(std::size_t section, std::string_view run_text, bool prefix,
                                              bool suffix) {
        // Returns nothing, so the run keeps the toolkit's spacing, when the run has no section,
        // when cleartype_variant finds nothing for its family, or when GDI returns a count that
        // differs from the measured string's characters.
        if (section == SectionCursor::NONE) return std::nullopt;
        const text::FontId& font = sections_[section].format.font_id;
        if (!cleartype_variant(font.family.name_view())) return std::nullopt;
        // The optional spaces before and after the text match prefix and suffix, so the extent
        // indices line up with those used in place.
        measured_.assign(prefix ? 1 : 0, ' ');
        measured_.append(run_text);
        if (suffix) measured_ += ' ';
        auto extents = gdi_.fit_text(font.family, static_cast<float>(font.size * ppp_), measured_);
        if (extents && extents->size() != char_count(measured_)) return std::nullopt;
        return extents;
    }

    std::string_view text_;
    const std::vector<text::TextSection>& sections_;
    double ppp_;
    VariantMeasure& gdi_;
    const Breaks& breaks_;
    SectionCursor cursor_;
    std::vector<Run> runs_;
    std::string measured_;
};

// Whether `after` has the rows, line ends and characters of `before` with every glyph moved by its
// offset, to within half a pixel.
bool moved_by(const text::Galley& before, const text::Galley& after,
              const std::vector<std::vector<std::int32_t>>& offsets, double ppp) {
    // A difference in row count, line ends, glyph count or any character fails the check, as does
    // any glyph off by half a pixel or more.
    if (before.rows.size() != after.rows.size() || before.rows.size() != offsets.size()) return false;
    for (std::size_t r = 0; r < before.rows.size(); ++r) {
        const text::Row& a = before.rows[r];
        const text::Row& b = after.rows[r];
        if (a.ends_with_newline != b.ends_with_newline || a.glyphs.size() != b.glyphs.size() ||
            a.glyphs.size() != offsets[r].size())
            return false;
        for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
            if (a.glyphs[i].chr != b.glyphs[i].chr) return false;
            // The negated comparison also fails when the difference is NaN.
            if (!(std::abs((block_x(b, i) - block_x(a, i)) * ppp - offsets[r][i]) < 0.5)) return false;
        }
    }
    return true;
}

}  // namespace

text::GalleyPtr correct_placement(const text::TextContext& ctx, text::TextJob& job,
                                  std::optional<text::TextJob>& overlay, VariantMeasure& gdi,
                                  std::span<const std::uint64_t> style_breaks,
                                  std::span<const std::uint64_t> style_changes,
                                  std::span<const BreakSpace> break_spaces) {
    // The probe is laid out from the job as it stands, and its rows give both the glyph-to-byte
    // maps and the positions the offsets are measured against.
    const text::GalleyPtr probe = ctx.fonts->layout(job);
    const std::vector<RowGlyphs> maps = run_glyph_ranges(*probe);
    const Breaks breaks{style_breaks, style_changes, break_spaces};
    RowPlacement placement(*probe, gdi, breaks);
    std::vector<std::vector<std::int32_t>> offsets(probe->rows.size());
    std::vector<Gap> gaps;
    for (std::size_t r = 0; r < probe->rows.size(); ++r) placement.place(probe->rows[r], maps[r], offsets[r], gaps);
    // With no gaps, GDI and the toolkit agree to the pixel, and job and overlay stay untouched.
    if (gaps.empty()) return probe;

    text::TextJob corrected = job;
    std::optional<text::TextJob> corrected_overlay = overlay;
    for (const Gap& g : gaps) {
        push_offset(corrected, g.offset, g.width);
        // The overlay gets the same gaps at the same byte offsets as the job.
        if (corrected_overlay) push_offset(*corrected_overlay, g.offset, g.width);
    }
    const double ppp = probe->pixels_per_point;
    text::GalleyPtr checked = ctx.fonts->layout(corrected);
    bool accepted = moved_by(*probe, *checked, offsets, ppp);
    if (accepted && overlay)
        accepted = moved_by(*ctx.fonts->layout(*overlay), *ctx.fonts->layout(*corrected_overlay), offsets, ppp);
    if (accepted) {
        // Job and overlay are replaced only together, and only after both checks pass.
        job = std::move(corrected);
        overlay = std::move(corrected_overlay);
        return checked;
    }
    // The counter rises on every undo, because fetch_add runs before the log path is tested. Only
    // the first undo writes a message, quoting the row count and the text's start up to
    // skip_chars(…, 40).
    if (KERN_UNDO_COUNT.fetch_add(1) == 0 && sys::LOG_PATH.get()) {
        const std::string_view start = std::string_view(job.text).substr(0, skip_chars(job.text, 40));
        sys::log("kern: placement undone, the corrected layout differs (" + std::to_string(probe->rows.size()) +
                 " rows, \u00ab " + std::string(start) + " \u00bb)");
    }
    // On undo, the probe is returned and job and overlay keep their original sections.
    return probe;
}

}  // namespace layout
