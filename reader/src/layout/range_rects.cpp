#include "layout/range_rects.h"

#include "sys/utf8.h"

#include <algorithm>
#include <limits>
#include <optional>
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
    if (ranges.empty() || positions.empty()) return out;
    // Ranges that all lie beside the item's positions cost no walk over its glyphs.
    const std::size_t k0 = first_ending_after(ranges, positions.front().doc_start);
    if (k0 == ranges.size() || ranges[k0].start >= positions.back().doc_end) return out;

    const std::string_view bytes = text.job ? std::string_view(text.job->text) : std::string_view();
    const std::vector<RowGlyphs> rows = run_glyph_ranges(text);

    // Runs are walked forward only; (at_byte, at_position) is the last glyph counted in run `run`,
    // so each step counts only the bytes between two glyphs.
    std::size_t run = 0;
    std::uint64_t at_byte = positions[0].job_start, at_position = positions[0].doc_start;
    std::size_t k = k0;
    for (std::size_t r = 0; r < rows.size() && r < text.rows.size(); ++r) {
        const text::Row& row = text.rows[r];
        std::optional<HighlightRect> open;
        const auto close = [&] {
            if (open) out.push_back(*open);
            open.reset();
        };
        const std::size_t glyphs = std::min(row.glyphs.size(), rows[r].glyphs.size());
        for (std::size_t g = 0; g < glyphs; ++g) {
            const GlyphMatch m = rows[r].glyphs[g];
            if (!m.matched || m.offset >= bytes.size()) {
                close();
                continue;
            }
            const std::uint64_t b = m.offset;
            while (run < positions.size() && positions[run].job_end <= b) {
                if (++run < positions.size()) {
                    at_byte = positions[run].job_start;
                    at_position = positions[run].doc_start;
                }
            }
            if (run == positions.size() || b < positions[run].job_start) {
                close();
                continue;
            }
            const GlyphRange& pr = positions[run];
            // Right-to-left rows may step back: count again from the run's start.
            if (b < at_byte) {
                at_byte = pr.job_start;
                at_position = pr.doc_start;
            }
            at_position = std::min(MAX_POSITION, at_position + count_chars(pr.mode, pr.param, bytes.substr(at_byte, b - at_byte)));
            at_byte = b;
            const std::size_t size = sys::utf8::decode_at(bytes, b).size;
            const std::uint64_t n = pr.mode == view::EncodingClass::UTF8
                                        ? size
                                        : count_chars(pr.mode, pr.param, bytes.substr(b, size));
            const std::uint64_t q = std::min<std::uint64_t>(at_position, pr.doc_end);
            const std::uint64_t e = std::min<std::uint64_t>(std::min(MAX_POSITION, at_position + n), pr.doc_end);
            // Neighbouring glyphs mostly fall in the same range: look there before searching.
            if (!(k < ranges.size() && ranges[k].end > q && (k == 0 || ranges[k - 1].end <= q)))
                k = first_ending_after(ranges, q);
            if (k == ranges.size() || ranges[k].start >= std::max(e, q + 1)) {
                close();
                continue;
            }
            const text::Glyph& glyph = row.glyphs[g];
            const gfx::Rect rect{{row.pos.x + glyph.pos.x, row.pos.y},
                                 {row.pos.x + glyph.pos.x + glyph.advance_width, row.pos.y + row.size.y}};
            if (open && open->range == k) {
                open->rect = open->rect.union_with(rect);
            } else {
                close();
                open = HighlightRect{rect, k};
            }
        }
        close();
    }
    return out;
}

}  // namespace layout
