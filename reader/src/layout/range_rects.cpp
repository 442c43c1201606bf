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

    const std::string_view bytes = text.job ? std::string_view(text.job->text) : std::string_view();

    // Runs are walked forward only; (at_byte, at_position) is the last glyph counted in run `run`,
    // so each step counts only the bytes between two glyphs.
    std::size_t run = 0;
    std::uint64_t at_byte = positions[0].job_start, at_position = positions[0].doc_start;
    std::size_t k = k0;
    // The rectangle being merged on the current row: [open_x0, open_x1) of range open_k.
    bool open = false;
    float open_x0 = 0, open_x1 = 0;
    std::size_t open_k = 0;
    const auto close = [&](const text::Row& row) {
        if (!open) return;
        const gfx::Rect rect{{open_x0, row.pos.y}, {open_x1, row.pos.y + row.size.y}};
        out.push_back({rect.translate(origin), open_k});
        open = false;
    };
    // One pass as the glyphs are matched: going over the glyphs twice costs as much as the rest.
    match_row_glyphs(
        text,
        [&](const text::Row& row, const text::Glyph& glyph, GlyphMatch m) {
            const std::uint64_t b = m.offset;
            if (!m.matched || b >= bytes.size()) return close(row);
            while (run < positions.size() && positions[run].job_end <= b) {
                if (++run < positions.size()) {
                    at_byte = positions[run].job_start;
                    at_position = positions[run].doc_start;
                }
            }
            if (run == positions.size() || b < positions[run].job_start) return close(row);
            const GlyphRange& pr = positions[run];
            // Right-to-left rows may step back: count again from the run's start.
            if (b < at_byte) {
                at_byte = pr.job_start;
                at_position = pr.doc_start;
            }
            std::uint64_t n;
            if (pr.mode == EncodingClass::UTF8) {
                // Positions are bytes: no need to look at the characters.
                at_position = std::min(MAX_POSITION, at_position + (b - at_byte));
                n = sys::utf8::decode_at(bytes, b).size;
            } else {
                at_position = std::min(MAX_POSITION,
                                       at_position + count_chars(pr.mode, pr.param, bytes.substr(at_byte, b - at_byte)));
                n = count_chars(pr.mode, pr.param, bytes.substr(b, sys::utf8::decode_at(bytes, b).size));
            }
            at_byte = b;
            const std::uint64_t q = std::min<std::uint64_t>(at_position, pr.doc_end);
            const std::uint64_t e = std::min<std::uint64_t>(std::min(MAX_POSITION, at_position + n), pr.doc_end);
            // Glyphs mostly come in text order: step forward from the last range before searching.
            if (k > 0 && ranges[k - 1].end > q) {
                k = first_ending_after(ranges, q);
            } else {
                for (int step = 0; k < ranges.size() && ranges[k].end <= q; ++step) {
                    if (step == 4) {
                        k = first_ending_after(ranges.subspan(k), q) + k;
                        break;
                    }
                    ++k;
                }
            }
            if (k == ranges.size() || ranges[k].start >= std::max(e, q + 1)) return close(row);
            const float x0 = row.pos.x + glyph.pos.x, x1 = x0 + glyph.advance_width;
            if (open && open_k == k) {
                open_x0 = std::min(open_x0, x0);
                open_x1 = std::max(open_x1, x1);
                return;
            }
            close(row);
            open = true;
            open_x0 = x0;
            open_x1 = x1;
            open_k = k;
        },
        [&](const text::Row& row, std::uint64_t) { close(row); });
}

}  // namespace layout
