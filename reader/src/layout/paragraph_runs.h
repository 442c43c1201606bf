// The text job of one paragraph slice: one toolkit section per text run, inline image and line
// break, with the side tables the reader's line passes and the painter need (document offsets,
// image placeholders, vertical room per section, simulated bold); and the small services over
// the same data: counting document units, locating a character's document offset, and matching
// laid-out glyphs with their text.
#pragma once

#include "layout/decorations.h"
#include "layout/items.h"
#include "layout/page_style.h"
#include "layout/variants.h"
#include "read/page.h"
#include "sys/utf8.h"
#include "text/galley.h"
#include "text/text_job.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace layout {

// The room a preformatted paragraph is laid out in, instead of the view's width.
inline constexpr float NO_WRAP_WIDTH = 32000.0f;

// Job bytes [job_start, job_end) stand for document offsets from doc_start, counted in `mode`.
struct GlyphRange {
    std::uint64_t job_start = 0;
    std::uint64_t job_end = 0;
    std::uint32_t doc_start = 0;
    std::uint32_t doc_end = 0;  // the run's end, or where the next range starts
    std::uint8_t mode = 0;      // EncodingClass kind, 0..4
    std::uint8_t param = 0;     // multi-byte set, or bytes per character in mode 4
    std::uint16_t linked = 0;
    std::uint16_t link = 0;
    friend bool operator==(const GlyphRange&, const GlyphRange&) = default;
};

// Where an inline image goes: its carrier character in the job reserves its room.
struct ImagePlaceholder {
    EdgeWidths border;  // drawn widths: top, right, bottom, left
    std::array<gfx::Color32, 4> border_colours{};
    std::uint64_t carrier_offset = 0;  // byte of the carrier in the job's text
    float box_width = 0, box_height = 0;      // the image and its frame
    float image_width = 0, image_height = 0;
    float raise = 0;  // pixels below the baseline the row must keep
    std::uint16_t image = 0;
    friend bool operator==(const ImagePlaceholder&, const ImagePlaceholder&) = default;
};

// The vertical room of one text or image section around the baseline.
struct SectionBox {
    text::ByteRange range;
    float above = 0;
    float below = 0;
    float shift = 0;  // glyphs move down by this much (raised text: negative)
    std::uint8_t shifted = 0;
    friend bool operator==(const SectionBox&, const SectionBox&) = default;
};

struct ParagraphJob {
    text::TextJob job;
    std::vector<ImagePlaceholder> images;
    std::vector<GlyphRange> glyph_ranges;  // in text order
    std::vector<std::uint64_t> style_breaks;  // job bytes where a text run of another style begins
    std::vector<SectionBox> boxes;            // text and image sections, in text order
    std::optional<text::TextJob> overlay_job;  // the simulated-bold copy, when some run needs it
    float min_row_height = 0;  // pixels; 0: none
    std::uint8_t align = 0;    // 0 left, 1 centre, 2 right
};

// The toolkit format of a run's font variant: underlines travel as width 0 (plain) or -1 (link
// style) in the text colour, which the toolkit leaves to the reader.
text::TextFormat text_format(const FontVariant& v);

// The job of a slice of a paragraph (or preformatted paragraph) element. `blocks` are the block
// ranges the paragraph's background may come from, innermost last. `width` in pixels.
ParagraphJob layout_runs(const qr::read::page::Element& el, std::span<const qr::read::page::BlockRange> blocks,
                         const ParagraphSlice& slice, bool first_slice, bool no_wrap, const PageStyle& view,
                         float width);

// How many document units UTF-8 text stands for: mode 0 its bytes, 1 its characters, 2 its UTF-16
// bytes, 3 the code lengths in multi-byte set `param` (1 for a character without a code), 4
// `param` per character. Saturates.
std::uint32_t count_chars(std::uint8_t mode, std::uint8_t param, std::string_view text);

// The mode a text run's characters are counted in when the document does not say: read from how
// its decoded text compares with its span [start, end).
std::uint8_t guessed_mode(const qr::read::page::TextRun& t);

// The document offset of character `index` of a job's text; none without ranges.
std::optional<std::uint32_t> locate_offset(std::string_view text, std::span<const GlyphRange> ranges,
                                           std::uint64_t index);

// The document offset of byte `b` of a job's text when a range holds it (the first range ending
// after b starts at or before b); none otherwise.
std::optional<std::uint32_t> range_offset(std::string_view text, std::span<const GlyphRange> ranges,
                                          std::uint64_t b);

// The document offset of byte `byte` of text run `t` of paragraph `el`: the run's start plus the
// units of the characters before that byte, at most the run's end. Counted in `encoding`, the
// paragraph's byte exceptions included; an undetermined encoding is read from the run's own span.
std::uint32_t run_position(const qr::read::page::Element& el, const qr::read::page::TextRun& t, std::uint64_t byte,
                           EncodingClass encoding);

// A laid-out glyph and the byte of the job's text it shows; unmatched glyphs (an elided block's
// ellipsis) point at the character still pending.
struct GlyphMatch {
    bool matched = false;
    std::uint64_t offset = 0;
    friend bool operator==(const GlyphMatch&, const GlyphMatch&) = default;
};
struct RowGlyphs {
    std::vector<GlyphMatch> glyphs;
    std::uint64_t end = 0;  // the byte after the row's characters: its newline when it ends with one
};

// Per row, which text byte each glyph shows.
std::vector<RowGlyphs> run_glyph_ranges(const text::Galley& galley);

// The same matching without building the lists: `glyph(row, glyph, match)` for every glyph in
// order, and `row_end(row, end)` after each row. Always inlined: through a call the callers'
// state is reloaded at every glyph, a third slower.
template <class OnGlyph, class OnRowEnd>
[[gnu::always_inline]] inline void match_row_glyphs(const text::Galley& galley, OnGlyph&& glyph, OnRowEnd&& row_end) {
    const std::string_view text = galley.job ? std::string_view(galley.job->text) : std::string_view();
    std::uint64_t pos = 0, consumed = 0, before = 0;
    const auto skip_to = [&](std::uint64_t count) {
        while (consumed < count && pos < text.size()) {
            pos += sys::utf8::decode_at(text, pos).size;
            ++consumed;
        }
    };
    for (const text::Row& row : galley.rows) {
        skip_to(before);
        for (const text::Glyph& g : row.glyphs) {
            if (pos < text.size()) {
                const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
                if (d.c == g.chr) {
                    glyph(row, g, GlyphMatch{true, pos});
                    pos += d.size;
                    ++consumed;
                    continue;
                }
            }
            glyph(row, g, GlyphMatch{false, pos});
        }
        before += row.glyphs.size();
        skip_to(before);
        row_end(row, pos);
        if (row.ends_with_newline) ++before;
    }
}

// The format of a caption's or cell's own text: the paragraph's first run style without its
// underlines, in the paragraph's text colour.
text::TextFormat style_font(const qr::read::page::Element& el, const PageStyle& view);

}  // namespace layout
