#include "layout/range_rects.h"

#include "sys/utf8.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace layout {

namespace {

constexpr std::uint64_t MAX_POSITION = std::numeric_limits<std::uint32_t>::max();

// The first range that ends after `p`.
std::size_t first_ending_after(std::span<const TextRange> ranges, std::uint64_t p) {
    return static_cast<std::size_t>(
        std::partition_point(ranges.begin(), ranges.end(), [p](const TextRange& r) { return r.end <= p; }) -
        ranges.begin());
}

// One pass as the glyphs are matched: going over the glyphs twice costs as much as the rest.
//
// Most glyphs lie between range edges and change nothing but the open rectangle's extent, so a
// glyph takes one of three steps. In a run whose positions are its bytes, the step at an edge
// leaves byte bounds in that run: a matched glyph starting before `extend_end_` widens the open
// rectangle; one whose character ends at or before `plain_end_` is covered by no range (the first
// past a range closes its rectangle). A character elsewhere in the run, before `bytewise_end_`,
// takes the short step at an edge; anything else (another run, another counting, an unmatched
// glyph, an ill-formed subpart) the full step.
class RowRects {
public:
    struct Extent {
        float x0 = 0, x1 = 0;
    };

    RowRects(const text::Galley& text, std::span<const GlyphRange> positions, std::span<const TextRange> ranges,
             std::size_t k0, gfx::Vec2 origin, std::vector<HighlightRect>& out)
        : bytes_(text.job ? std::string_view(text.job->text) : std::string_view()),
          positions_(positions),
          ranges_(ranges),
          origin_(origin),
          out_(out),
          at_byte_(positions[0].job_start),
          at_position_(positions[0].doc_start),
          k_(k0) {}

    // `open` is the open rectangle's extent, which the caller keeps: widened at most glyphs, it
    // stays in registers that way.
    [[gnu::always_inline]] void glyph(const text::Row& row, const text::Glyph& glyph, GlyphMatch m, Extent& open) {
        if (m.matched) {
            const std::uint64_t b = m.offset;
            if (b < extend_end_) {
                const float x0 = row.pos.x + glyph.pos.x;
                open.x0 = std::min(open.x0, x0);
                open.x1 = std::max(open.x1, x0 + glyph.advance_width);
                return;
            }
            // A matched glyph shows the character decoded at b: one byte when it is below 0x80,
            // at most four otherwise.
            const char32_t c = glyph.chr;
            if (b + (c < 0x80 ? 1 : 4) <= plain_end_) return close(row, open);
            // Its size follows from the character, except for an ill-formed subpart's U+FFFD.
            if (b < bytewise_end_ && c != sys::utf8::REPLACEMENT) {
                const GlyphRange& pr = positions_[run_];
                const std::uint64_t p = std::min(MAX_POSITION, pr.doc_start + (b - pr.job_start));
                return cover(row, glyph, pr, p, c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4, open);
            }
        }
        open = edge(row, glyph, m, open);
    }

    void row_end(const text::Row& row, const Extent& open) {
        // The next row may begin inside the range.
        if (open_) plain_end_ = 0;
        close(row, open);
        extend_end_ = 0;
    }

private:
    void close(const text::Row& row, const Extent& open) {
        if (!open_) return;
        const gfx::Rect rect{{open.x0, row.pos.y}, {open.x1, row.pos.y + row.size.y}};
        out_.push_back({rect.translate(origin_), open_k_});
        open_ = false;
    }

    [[gnu::noinline]] Extent edge(const text::Row& row, const text::Glyph& glyph, GlyphMatch m, Extent open) {
        const std::uint64_t b = m.offset;
        plain_end_ = extend_end_ = bytewise_end_ = 0;
        if (!m.matched || b >= bytes_.size()) {
            close(row, open);
            return open;
        }
        // Runs are walked forward only; (at_byte_, at_position_) is the last glyph counted in run
        // `run_`, so each step counts only the bytes between two glyphs.
        while (run_ < positions_.size() && positions_[run_].job_end <= b) {
            if (++run_ < positions_.size()) {
                at_byte_ = positions_[run_].job_start;
                at_position_ = positions_[run_].doc_start;
            }
        }
        if (run_ == positions_.size() || b < positions_[run_].job_start) {
            close(row, open);
            return open;
        }
        const GlyphRange& pr = positions_[run_];
        // Right-to-left rows may step back: count again from the run's start.
        if (b < at_byte_) {
            at_byte_ = pr.job_start;
            at_position_ = pr.doc_start;
        }
        std::uint64_t n;
        if (pr.mode == EncodingClass::UTF8) {
            // Positions are bytes: no need to look at the characters. The short step counts from
            // the run's start instead, which comes to the same.
            at_position_ = std::min(MAX_POSITION, at_position_ + (b - at_byte_));
            n = sys::utf8::decode_at(bytes_, b).size;
            bytewise_end_ = pr.job_end;
        } else {
            at_position_ = std::min(
                MAX_POSITION, at_position_ + count_chars(pr.mode, pr.param, bytes_.substr(at_byte_, b - at_byte_)));
            n = count_chars(pr.mode, pr.param, bytes_.substr(b, sys::utf8::decode_at(bytes_, b).size));
        }
        at_byte_ = b;
        cover(row, glyph, pr, at_position_, n, open);
        return open;
    }

    // Glyph `glyph` of run `pr` at position p, n units long.
    [[gnu::always_inline]] void cover(const text::Row& row, const text::Glyph& glyph, const GlyphRange& pr,
                                      std::uint64_t p, std::uint64_t n, Extent& open) {
        const std::uint64_t q = std::min<std::uint64_t>(p, pr.doc_end);
        const std::uint64_t e = std::min<std::uint64_t>(std::min(MAX_POSITION, p + n), pr.doc_end);
        // Glyphs mostly come in text order: step forward from the last range before searching.
        if (k_ > 0 && ranges_[k_ - 1].end > q) {
            k_ = first_ending_after(ranges_, q);
        } else {
            for (int step = 0; k_ < ranges_.size() && ranges_[k_].end <= q; ++step) {
                if (step == 4) {
                    k_ = first_ending_after(ranges_.subspan(k_), q) + k_;
                    break;
                }
                ++k_;
            }
        }
        // Later glyphs of the run lie at or after q, so the ranges before k_ stay behind them.
        const bool bytewise = pr.mode == EncodingClass::UTF8;
        // The first byte of the run whose position reaches `to`, at most the run's end.
        const auto byte_of = [&](std::uint64_t to) -> std::uint64_t {
            return to < pr.doc_start ? 0 : std::min(pr.job_end, pr.job_start + (to - pr.doc_start));
        };
        if (k_ == ranges_.size() || ranges_[k_].start >= std::max(e, q + 1)) {
            extend_end_ = 0;
            if (bytewise) plain_end_ = k_ == ranges_.size() ? pr.job_end : byte_of(ranges_[k_].start);
            return close(row, open);
        }
        plain_end_ = 0;
        if (bytewise) {
            extend_end_ = byte_of(ranges_[k_].end);
            // Past the range its glyphs are behind, unless the run's positions stop short of its
            // end; up to the next range nothing is covered. The glyph that gets there closes the
            // rectangle and leaves k_ a range behind, which the next step makes up.
            if (pr.doc_end >= ranges_[k_].end)
                plain_end_ = k_ + 1 == ranges_.size() ? pr.job_end : byte_of(ranges_[k_ + 1].start);
        }
        const float x0 = row.pos.x + glyph.pos.x, x1 = x0 + glyph.advance_width;
        if (open_ && open_k_ == k_) {
            open.x0 = std::min(open.x0, x0);
            open.x1 = std::max(open.x1, x1);
            return;
        }
        close(row, open);
        open_ = true;
        open = {x0, x1};
        open_k_ = k_;
    }

    const std::string_view bytes_;
    const std::span<const GlyphRange> positions_;
    const std::span<const TextRange> ranges_;
    const gfx::Vec2 origin_;
    std::vector<HighlightRect>& out_;
    std::size_t run_ = 0;
    std::uint64_t at_byte_, at_position_;
    // The first range ending after the last counted glyph's position, or the one before it when
    // a glyph past a range closed its rectangle without a step.
    std::size_t k_;
    std::uint64_t plain_end_ = 0, extend_end_ = 0, bytewise_end_ = 0;
    // Whether a rectangle of range open_k_ is being merged on the current row.
    bool open_ = false;
    std::size_t open_k_ = 0;
};

}  // namespace

std::vector<HighlightRect> range_row_rects(const text::Galley& text, std::span<const GlyphRange> positions,
                                           std::span<const TextRange> ranges) {
    std::vector<HighlightRect> out;
    append_range_row_rects(text, positions, ranges, {0, 0}, out);
    return out;
}

void append_range_row_rects(const text::Galley& text, std::span<const GlyphRange> positions,
                            std::span<const TextRange> ranges, gfx::Vec2 origin, std::vector<HighlightRect>& out) {
    if (ranges.empty() || positions.empty()) return;
    // Ranges that all lie beside the item's positions cost no walk over its glyphs.
    const std::size_t k0 = first_ending_after(ranges, positions.front().doc_start);
    if (k0 == ranges.size() || ranges[k0].start >= positions.back().doc_end) return;
    RowRects walk(text, positions, ranges, k0, origin, out);
    RowRects::Extent open;
    // Inlined whole: through a call per glyph the walk's state is reloaded at every glyph.
    match_row_glyphs(
        text,
        [&](const text::Row& row, const text::Glyph& glyph, GlyphMatch m)
            __attribute__((always_inline)) { walk.glyph(row, glyph, m, open); },
        [&](const text::Row& row, std::uint64_t) { walk.row_end(row, open); });
}

}  // namespace layout
