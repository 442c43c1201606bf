/*
 * Builds a paragraph slice's toolkit text job by walking the element's runs and appending one
 * section per text run, inline image and kept line break, with side tables for document offsets,
 * image placeholders, vertical room per section and style changes. JobBuilder's constructor fixes
 * the wrap settings, the background and the first-line indent; build then dispatches each run of
 * the slice to text_run, image_run or line_break. Each of these appends through append, so the
 * main job and the simulated-bold overlay copy always get the same bytes. LineState carries the
 * last text run's metrics since the last break, for raised text and images. The free functions
 * below count document units and map job bytes back to document offsets through the glyph ranges
 * and the paragraph's byte exceptions.
 */
#include "layout/paragraph_runs.h"

#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/units.h"
#include "read/mbcs.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace layout {

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;

// Offsets are summed in 64 bits and saturate at this value instead of wrapping.
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
// An image without a size in the image table takes this square.
constexpr float MISSING_IMAGE_SIDE = 16;

// For example, 2^32 + 5 comes back as 4294967295.
std::uint32_t clamp_offset(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, MAX_OFFSET)); }

// Built once on first use; every carrier format then names the same shared string, the upright
// regular sans face.
const std::shared_ptr<const std::string>& carrier_family() {
    static const auto family =
        std::make_shared<const std::string>(SLOT_FAMILY_NAMES[face_index(SLOT_SANS, false, false)]);
    return family;
}

// The document units one character takes in `mode`.
std::uint64_t char_width(std::uint8_t mode, std::uint8_t param, char32_t c, std::uint8_t utf8_size) {
    // UTF-8 counts bytes, so 'é' is 2. UTF-16 gives 4 for a character above U+FFFF (a surrogate
    // pair) and 2 otherwise. Multi-byte gives the code's length, or 1 when the set has no code for
    // the character. Any other mode, single-byte among them, counts 1 per character.
    switch (mode) {
        case EncodingClass::UTF8: return utf8_size;
        case EncodingClass::UTF16: return c >= 0x10000 ? 4 : 2;
        case EncodingClass::MULTI_BYTE: {
            const auto code = qr::read::mbcs::encode_char(param, c);
            return code ? code->length : 1;
        }
        case EncodingClass::FIXED_WIDTH: return param;
        default: return 1;
    }
}

// A copy of a format that shows only simulated bold: no decorations, no background, and no ink
// unless the run needs the second pass.
text::TextFormat overlay_format(text::TextFormat f, bool bold) {
    // Font and text stay the same as the main job's, so the overlay breaks into rows at the same
    // places; only ink and decorations differ.
    f.underline = {};
    f.strikethrough = {};
    f.background = Color32::TRANSPARENT;
    if (!bold) f.color = Color32::TRANSPARENT;
    return f;
}

// Whole-pixel line metrics of a run's face.
struct RunMetrics {
    // With height 16, ascent 13 and leading 3, line_box() is 22 and below() is 3 + 3 + 2 = 8.
    std::int64_t height = 0, ascent = 0, leading = 0;
    std::int64_t line_box() const { return height + 2 * leading; }
    // The room below the baseline: descent and the lower half of the external leading.
    std::int64_t below() const { return height - ascent + leading + (leading + 1) / 2; }
};

// The pixel size is saturated to an integer before the face's metrics are looked up; either italic
// flag selects the italic face.
RunMetrics metrics_of(const props::TextStyle& style, const PageStyle& view) {
    const float px = font_px(style.font_size, view.text_size);
    const LineMetrics m =
        line_metrics(font_slot(style.font_family), style.bold, style.italic || style.italic_b,
                     saturating_cast<std::uint32_t>(px));
    return {m.height, m.ascent, m.external_leading};
}

// The text run values that raised text and images look back at, since the last line break.
struct LineState {
    // False at the start and after every line break, so raised text and images fall back to their
    // own metrics.
    bool has_run = false;
    std::int64_t ascent = 0;
    // The ascent plus any superscript raise; only a following superscript reads it, while a
    // subscript reads the plain ascent.
    std::int64_t effective_ascent = 0;
    std::int64_t below = 0;
};

// build moves its result out, so each builder serves one build call; layout_runs makes a temporary
// for it.
class JobBuilder {
public:
    JobBuilder(const page::Element& el, std::span<const page::BlockRange> blocks, const ParagraphSlice& slice,
               bool first_slice, bool no_wrap, const PageStyle& view, float width)
        : el_(el), slice_(slice), view_(view), style_(*el.style) {
        text::TextJob& job = out_.job;
        // Preformatted text gets a very wide room, so its rows end only at line feeds. Rows are
        // unlimited and breaks fall only between words.
        job.wrap.max_width = no_wrap ? NO_WRAP_WIDTH : width;
        job.wrap.max_rows = std::numeric_limits<std::uint32_t>::max();
        job.wrap.break_anywhere = false;
        job.wrap.overflow_character = U'\u2026';
        job.first_row_min_height = 0;
        job.break_on_newline = true;
        // Style alignment 3 is justification. The toolkit always aligns left; centre and right
        // travel in out_.align for the reader's later passes.
        job.justify = style_.alignment == 3;
        job.halign = gfx::Align::Left;
        // Copied before any text is appended, so the overlay wraps exactly like the main job.
        overlay_ = job;

        // A colour equal to the view's background is never taken. The paragraph's own colour wins;
        // otherwise the innermost enclosing block (blocks lists it last) with a differing colour.
        // With none, background_ stays empty.
        if (style_.colours.background && opaque(*style_.colours.background) != view.background()) {
            background_ = opaque(*style_.colours.background);
        } else {
            for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
                const auto& c = b->style->colours.background;
                if (c && opaque(*c) != view.background()) {
                    background_ = opaque(*c);
                    break;
                }
            }
        }
        if (style_.colours.text) inherited_text_ = opaque(*style_.colours.text);
        // The default style's format; it stands for a placeholder space and for a line break that
        // comes before any text run and has no style of its own.
        base_format_ = format_of(props::TextStyle{}, false);
        previous_format_ = base_format_;

        // The magnitude is scaled to pixels and the sign put back, so a negative indent stays
        // negative.
        if (first_slice && style_.first_line_indent != 0) {
            const float v = px_at_least_one(std::abs(int{style_.first_line_indent}), view.text_size);
            indent_ = style_.first_line_indent < 0 ? -v : v;
        }
    }

    ParagraphJob build(bool first_slice) {
        const std::uint64_t n = el_.runs.size();
        // Breaks before the slice are counted so that breaks_ indexes el_.break_styles from the
        // paragraph's start.
        for (std::uint64_t i = 0; i < std::min(slice_.start_run, n); ++i)
            breaks_ += std::holds_alternative<page::LineBreak>(el_.runs[i]);
        if (n > 0) {
            const std::uint64_t last = std::min(slice_.end_run, n - 1);
            // start_run through end_run inclusive, with end_run clamped to the last run.
            for (std::uint64_t i = slice_.start_run; i <= last; ++i) run(i);
        }

        // A first slice with document text but no appended section gets one space, so the job is
        // not empty and still lays out a row.
        if (first_slice && out_.job.text.empty() && el_.text_start < el_.text_end) {
            const text::TextFormat f =
                el_.break_styles.empty() ? base_format_ : format_of(*el_.break_styles.back(), false);
            out_.job.append(" ", leading(), f);
        }
        // Any other value, justification (3) included, means left.
        out_.align = style_.alignment == 1 ? 1 : style_.alignment == 2 ? 2 : 0;
        // Justification is dropped in both jobs together, so the overlay keeps matching the main
        // job's glyph positions.
        if (!out_.images.empty()) {
            out_.job.justify = false;
            overlay_.justify = false;
        }
        if (style_.row_height != 0) out_.min_row_height = px_at_least_one(style_.row_height, view_.text_size);
        // Without a simulated-bold run, overlay_ is discarded and overlay_job stays empty.
        if (simulated_bold_) out_.overlay_job = std::move(overlay_);
        return std::move(out_);
    }

private:
    text::TextFormat format_of(const props::TextStyle& style, bool in_link) const {
        return text_format(font_variant(style, inherited_text_, background_, in_link, view_));
    }

    // The first section appended takes the first-line indent; every later one none.
    float leading() { return std::exchange(indent_, 0.0f); }

    // Same bytes and same lead in both jobs, so byte offsets and row breaks match between them.
    void append(std::string_view s, const text::TextFormat& f, bool bold) {
        const float lead = leading();
        out_.job.append(s, lead, f);
        overlay_.append(s, lead, overlay_format(f, bold));
    }

    // For example, with start_byte 5 at start_run, an image or break at that run lies before the
    // slice and is skipped, while a text run there is kept and trimmed. With end_byte 0, the run
    // at end_run is excluded whatever its kind. A break still counts toward breaks_ when it is out
    // of the slice.
    void run(std::uint64_t i) {
        const page::Run& r = el_.runs[i];
        const auto* t = std::get_if<page::TextRun>(&r);
        // A text run takes its bytes from start_byte on; other runs lie wholly in or out.
        const bool in_slice = (i > slice_.start_run || slice_.start_byte == 0 || t) &&
                              (i < slice_.end_run || slice_.end_byte != 0);
        if (t) {
            if (in_slice) text_run(i, *t);
        } else if (const auto* img = std::get_if<page::ImageRun>(&r)) {
            if (in_slice) image_run(i, *img);
        } else {
            if (in_slice) line_break(i);
            ++breaks_;
        }
    }

    // For example, one 20-byte run that is both start_run (start_byte 4) and end_run (end_byte 10)
    // appends bytes [4, 10): 6 job bytes.
    void text_run(std::uint64_t i, const page::TextRun& t) {
        const std::string_view text = t.text;
        const std::uint64_t from = std::min<std::uint64_t>(i == slice_.start_run ? slice_.start_byte : 0, text.size());
        const std::uint64_t to = std::min<std::uint64_t>(i == slice_.end_run ? slice_.end_byte : text.size(), text.size());
        if (from >= to) return;
        assert(!sys::utf8::is_valid(text) ||
               (sys::utf8::is_valid(text.substr(0, from)) && sys::utf8::is_valid(text.substr(from, to - from))));
        const std::uint64_t job_start = out_.job.text.size();

        // The styles are compared by value, and the first run of the slice never records a break.
        if (previous_style_ && !(*previous_style_ == *t.style)) out_.style_breaks.push_back(job_start);
        previous_style_ = &*t.style;

        std::uint8_t mode = view_.charset_kind.kind;
        const std::uint8_t param = view_.charset_kind.param;
        // Each run is guessed on its own when the view's charset is undetermined.
        if (mode == EncodingClass::UNDETERMINED) mode = guessed_mode(t);
        glyph_ranges(t, from, to, job_start, mode, param);

        text::TextFormat f = format_of(*t.style, (t.linked & 0xFF) != 0);
        const auto& own = t.style->colours.background;
        // A run background equal to the paragraph's own is made transparent and left to the block.
        if (own && style_.colours.background && *own == *style_.colours.background) f.background = Color32::TRANSPARENT;

        const RunMetrics m = metrics_of(*t.style, view_);
        const std::int64_t box = m.line_box();
        std::int64_t effective_ascent = m.ascent, shift = 0;
        double line_height = f.line_height.value_or(0);
        const bool superscript = t.style->superscript, subscript = t.style->subscript && !superscript;
        // With ascent 10 and no earlier run on the line, base is 12, raise 6, effective ascent 16
        // and shift -6. A subscript gets lower = 4 and shift +4. A superscript after another
        // superscript is raised from the first one's effective ascent, so it sits higher. When
        // both flags are set, superscript wins.
        if (superscript) {
            const std::int64_t base =
                line_.has_run && line_.effective_ascent != 0 ? line_.effective_ascent : 6 * m.ascent / 5;
            const std::int64_t raise = base / 2;
            effective_ascent = m.ascent + raise;
            line_height = static_cast<double>(box + raise);
            shift = -raise;
        } else if (subscript) {
            const std::int64_t base = line_.has_run && line_.ascent != 0 ? line_.ascent : 6 * m.ascent / 5;
            const std::int64_t lower = base / 3;
            line_height = static_cast<double>(box + lower);
            shift = lower;
        }
        // Other runs keep the line height their format already has.
        if (superscript || subscript) f.line_height = static_cast<float>(line_height);
        const std::int64_t lift = effective_ascent - m.ascent;
        // Example: ascent 10, leading 2, height 13 and a superscript lift of 6 give box 17, above
        // 10 + 1 + 6 = 17 and line height 23. That is no more than box + lift, so below stays at
        // below() = 6.
        out_.boxes.push_back({{job_start, job_start + (to - from)},
                              static_cast<float>(m.ascent + m.leading / 2 + lift),
                              static_cast<float>(static_cast<double>(m.below()) +
                                                 std::max(0.0, line_height - static_cast<double>(box + lift))),
                              static_cast<float>(shift),
                              static_cast<std::uint8_t>(superscript || subscript)});
        line_ = {true, m.ascent, effective_ascent, m.below()};

        const bool italic = t.style->italic || t.style->italic_b;
        // Bold is simulated when the style asks for it but the view's layout key has no real bold
        // face for this slot and slant; the overlay then inks those runs.
        const bool bold =
            t.style->bold && !view_.layout_key.found[face_index(font_slot(t.style->font_family), true, italic)];
        simulated_bold_ |= bold;
        append(text.substr(from, to - from), f, bold);
        previous_format_ = f;
    }

    // When no byte exception falls within [t.start, t.end), one range covers the part, starting
    // after the units of the bytes before `from`. Otherwise every character from the run's first
    // byte is counted, because offsets before `from` still move. Consecutive unlisted characters
    // share one range. A listed character gets a fixed-width range of its exception's length, and
    // each new range ends the previous one's doc_end at its own start.
    void glyph_ranges(const page::TextRun& t, std::uint64_t from, std::uint64_t to, std::uint64_t job_start,
                      std::uint8_t mode, std::uint8_t param) {
        const std::string_view text = t.text;
        const auto& exceptions = el_.byte_exceptions;
        // lower_bound, and the forward-only advance below, rely on byte_exceptions being sorted by
        // offset.
        auto ex = std::lower_bound(exceptions.begin(), exceptions.end(), t.start,
                                   [](const page::ByteException& e, std::uint32_t o) { return e.offset < o; });
        auto& ranges = out_.glyph_ranges;
        if (ex == exceptions.end() || ex->offset >= t.end) {
            const std::uint64_t before = count_chars(mode, param, text.substr(0, from));
            ranges.push_back({job_start, job_start + (to - from), clamp_offset(std::min<std::uint64_t>(
                                                                      t.end, std::uint64_t{t.start} + before)),
                              t.end, mode, param, t.linked, t.link});
            return;
        }
        std::uint64_t offset = t.start;
        bool first = true, after_listed = false;
        // Example: UTF-16 run at 100, "abc", an exception at 104 of length 3. 'a' and 'b' form [0,
        // 2) for doc 100..104; 'c' forms [2, 3) from 104 in fixed width 3.
        for (std::uint64_t pos = 0; pos < to;) {
            const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
            while (ex != exceptions.end() && ex->offset < offset) ++ex;
            const bool listed = ex != exceptions.end() && ex->offset == offset;
            if (pos >= from) {
                const std::uint64_t at = job_start + (pos - from);
                const std::uint32_t doc = clamp_offset(std::min<std::uint64_t>(offset, t.end));
                if (!first && !listed && !after_listed) {
                    ranges.back().job_end = at + d.size;
                } else {
                    if (!first) ranges.back().doc_end = doc;
                    ranges.push_back({at, at + d.size, doc, t.end, listed ? EncodingClass::FIXED_WIDTH : mode,
                                      listed ? ex->length : param, t.linked, t.link});
                }
                first = false;
                after_listed = listed;
            }
            offset = std::min(MAX_OFFSET, offset + (listed ? ex->length : char_width(mode, param, d.c, d.size)));
            pos += d.size;
        }
    }

    // An image whose width or height is 0 takes a 16-point square. A dark view borders every side
    // in the text colour; otherwise each side uses its own colour, then the image's colour, then
    // the text colour, always forced opaque.
    void image_run(std::uint64_t i, const page::ImageRun& img) {
        const config::TextSize scale = view_.text_size;
        const EdgeWidths frame = block_border_widths(img.borders, scale);
        const bool sized = img.width != 0 && img.height != 0;
        const float w = sized ? img.width : MISSING_IMAGE_SIDE, h = sized ? img.height : MISSING_IMAGE_SIDE;

        ImagePlaceholder p;
        const auto drawn = [&](const props::BorderSide& s) {
            return s.width != 0 && s.style != UNPAINTED_BORDER ? px_at_least_one(s.width, scale) : 0.0f;
        };
        p.border = {drawn(img.borders[0]), drawn(img.borders[1]), drawn(img.borders[2]), drawn(img.borders[3])};
        for (std::size_t s = 0; s < 4; ++s) {
            Color32 c = view_.text_colour();
            if (!view_.dark) {
                if (img.borders[s].colour)
                    c = opaque(*img.borders[s].colour);
                else if (img.colour)
                    c = opaque(*img.colour);
            }
            c.a = 255;
            p.border_colours[s] = c;
        }
        p.box_width = w + frame.left + frame.right;
        p.box_height = h + frame.top + frame.bottom;
        p.image_width = w;
        p.image_height = h;
        // The room below the baseline of the last text run on this line; an image that starts its
        // line uses the next text run on it.
        p.raise = static_cast<float>(line_.has_run ? line_.below : below_of_next_text_run(i));
        p.image = img.image;

        // The em space is three UTF-8 bytes; the section box spans all the carrier's bytes, with
        // the box height above the baseline and raise below it.
        const std::string_view carrier = view_.carrier == U' ' ? std::string_view(" ") : std::string_view("\u2003");
        p.carrier_offset = out_.job.text.size();
        out_.boxes.push_back({{p.carrier_offset, p.carrier_offset + carrier.size()}, p.box_height, p.raise, 0, 0});

        text::TextFormat f;
        // Sized so that the carrier's advance is the box's width.
        f.font_id = {std::max(1.0f, p.box_width / std::max(view_.carrier_em, 0.05f)),
                     text::FontFamily::named(carrier_family())};
        // The carrier is invisible and bottom-aligned, and its line height reserves the box plus
        // the room under the baseline.
        f.line_height = p.box_height + p.raise;
        f.color = Color32::TRANSPARENT;
        f.background = Color32::TRANSPARENT;
        f.expand_bg = 1.0f;
        f.valign = gfx::Align::Bottom;
        out_.images.push_back(p);
        append(carrier, f, false);
    }

    // The room below the baseline of the first text run after image i on its line, 0 without one.
    // Remembered: the images that follow i up to that run share the answer.
    std::int64_t below_of_next_text_run(std::uint64_t i) {
        // ahead_stop_ is the run where the last scan stopped. For images at runs 2 and 3 before
        // text at run 4, the call for run 2 scans to 4, and the call for run 3 returns the cached
        // value. The scan goes by the paragraph's runs, not the slice's; a break or the last run
        // ends it with 0.
        if (i < ahead_stop_) return ahead_below_;
        ahead_below_ = 0;
        std::uint64_t k = i + 1;
        for (; k < el_.runs.size(); ++k) {
            const page::Run& r = el_.runs[k];
            if (std::holds_alternative<page::LineBreak>(r)) break;
            if (const auto* t = std::get_if<page::TextRun>(&r)) {
                ahead_below_ = metrics_of(*t->style, view_).below();
                break;
            }
        }
        ahead_stop_ = k;
        return ahead_below_;
    }

    // end_byte 0 excludes end_run, so a break just before it would only add an empty trailing row.
    // breaks_ is still advanced by run.
    void line_break(std::uint64_t i) {
        // A break that ends the slice belongs to no row of it.
        if (slice_.end_byte == 0 && slice_.end_run < el_.runs.size() && i + 1 == slice_.end_run) return;
        const text::TextFormat f =
            breaks_ < el_.break_styles.size() ? format_of(*el_.break_styles[breaks_], false) : previous_format_;
        append("\n", f, false);
        // Raised text and images after the break no longer look back at the runs before it.
        line_ = {};
    }

    const page::Element& el_;
    const ParagraphSlice& slice_;
    const PageStyle& view_;
    const props::BlockStyle& style_;
    ParagraphJob out_;
    text::TextJob overlay_;
    std::optional<Color32> inherited_text_, background_;
    text::TextFormat base_format_, previous_format_;
    // Points into a style held by el_'s runs; it compares consecutive runs for style_breaks.
    const props::TextStyle* previous_style_ = nullptr;
    float indent_ = 0;
    std::uint64_t breaks_ = 0;
    LineState line_;
    bool simulated_bold_ = false;
    std::uint64_t ahead_stop_ = 0;
    std::int64_t ahead_below_ = 0;
};

}  // namespace

// No family means the toolkit's proportional font. Underline width 0 is plain and -1 link style; a
// strikethrough is set only with a positive width.
text::TextFormat text_format(const FontVariant& v) {
    text::TextFormat f;
    f.font_id = {v.size_px, v.family ? text::FontFamily::named(v.family) : text::FontFamily::proportional()};
    f.line_height = v.line_height_px;
    f.color = v.text_colour;
    f.background = v.background;
    f.italics = v.simulated_italic;
    if (v.underline == Underline::Plain) f.underline = {0.0f, v.text_colour};
    if (v.underline == Underline::Link) f.underline = {-1.0f, v.text_colour};
    if (v.strike_width > 0) f.strikethrough = {v.strike_width, v.strike_colour};
    return f;
}

ParagraphJob layout_runs(const page::Element& el, std::span<const page::BlockRange> blocks,
                         const ParagraphSlice& slice, bool first_slice, bool no_wrap, const PageStyle& view,
                         float width) {
    return JobBuilder(el, blocks, slice, first_slice, no_wrap, view, width).build(first_slice);
}

// UTF-8 returns the byte count directly. Other modes decode and stop once the sum reaches the cap;
// for example, UTF-16 for "a" plus an emoji gives 2 + 4 = 6.
std::uint32_t count_chars(std::uint8_t mode, std::uint8_t param, std::string_view text) {
    if (mode == EncodingClass::UTF8) return clamp_offset(text.size());
    std::uint64_t n = 0;
    for (std::size_t pos = 0; pos < text.size() && n < MAX_OFFSET;) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
        n += char_width(mode, param, d.c, d.size);
        pos += d.size;
    }
    return clamp_offset(n);
}

namespace {

// The units of job bytes [from, to) of a range; their byte count when they are no whole characters.
std::uint64_t range_units(std::string_view text, const GlyphRange& r, std::uint64_t from, std::uint64_t to) {
    // Bounds outside the text, or inside a character, fall back to plain byte counting; from > to
    // gives 0.
    if (to > text.size() || from > to || !on_char_boundary(text, from) || !on_char_boundary(text, to))
        return to - std::min(from, to);
    return count_chars(r.mode, r.param, text.substr(from, to - from));
}

// doc_start plus n, capped at the range's doc_end.
std::uint32_t within(const GlyphRange& r, std::uint64_t n) {
    return clamp_offset(std::min<std::uint64_t>(r.doc_end, std::uint64_t{r.doc_start} + n));
}

// The first range ending after byte b.
std::span<const GlyphRange>::iterator range_after(std::span<const GlyphRange> ranges, std::uint64_t b) {
    // partition_point needs ranges ordered by job_end, which text order gives.
    return std::partition_point(ranges.begin(), ranges.end(), [&](const GlyphRange& r) { return r.job_end <= b; });
}

}  // namespace

std::uint8_t guessed_mode(const page::TextRun& t) {
    // Equal byte and unit counts pick UTF-8 first, so "é" over a 2-unit span is UTF-8 even though
    // UTF-16 also counts 2. A 1-unit span reads as single-byte.
    const std::uint64_t units = t.end > t.start ? t.end - t.start : 0;
    return units == t.text.size()                                 ? EncodingClass::UTF8
           : units == count_chars(EncodingClass::UTF16, 0, t.text) ? EncodingClass::UTF16
                                                                   : EncodingClass::SINGLE_BYTE;
}

// The character index is turned into a byte first. A byte inside a range maps within it; a byte in
// a gap maps to the start of the next range; a byte past every range maps to the end of the last
// range's text, capped at its doc_end.
std::optional<std::uint32_t> locate_offset(std::string_view text, std::span<const GlyphRange> ranges,
                                           std::uint64_t index) {
    const std::uint64_t b = skip_chars(text, index);
    if (ranges.empty()) return std::nullopt;

    const auto it = range_after(ranges, b);
    if (it != ranges.end() && it->job_start <= b) return within(*it, range_units(text, *it, it->job_start, b));
    const auto next = std::find_if(it, ranges.end(), [&](const GlyphRange& r) { return r.job_start >= b; });
    if (next != ranges.end()) return next->doc_start;
    const GlyphRange& last = ranges.back();
    return within(last, range_units(text, last, last.job_start, last.job_end));
}

std::optional<std::uint32_t> range_offset(std::string_view text, std::span<const GlyphRange> ranges,
                                          std::uint64_t b) {
    // Unlike locate_offset, a byte in a gap or past the last range yields none.
    const auto it = range_after(ranges, b);
    if (it == ranges.end() || it->job_start > b) return std::nullopt;
    return within(*it, range_units(text, *it, it->job_start, b));
}

std::uint32_t run_position(const page::Element& el, const page::TextRun& t, std::uint64_t byte,
                           EncodingClass encoding) {
    const std::string_view text = t.text;
    const std::uint8_t mode = encoding.kind == EncodingClass::UNDETERMINED ? guessed_mode(t) : encoding.kind;
    // A guessed mode counts with parameter 0.
    const std::uint8_t param = encoding.kind == EncodingClass::UNDETERMINED ? 0 : encoding.param;
    const std::uint64_t end = std::min<std::uint64_t>(byte, text.size());
    const auto& exceptions = el.byte_exceptions;
    auto ex = std::lower_bound(exceptions.begin(), exceptions.end(), t.start,
                               [](const page::ByteException& e, std::uint32_t o) { return e.offset < o; });
    std::uint64_t offset = t.start;
    if (ex == exceptions.end() || ex->offset >= t.end) {
        offset += count_chars(mode, param, text.substr(0, end));
    } else {
        // The walk stops once the offset reaches the run's end, and the result is capped there as
        // well.
        for (std::uint64_t pos = 0; pos < end && offset < t.end;) {
            const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
            while (ex != exceptions.end() && ex->offset < offset) ++ex;
            const bool listed = ex != exceptions.end() && ex->offset == offset;
            offset += listed ? ex->length : char_width(mode, param, d.c, d.size);
            pos += d.size;
        }
    }
    return clamp_offset(std::min<std::uint64_t>(offset, t.end));
}

// One RowGlyphs per galley row: each row's matches are moved out at its end, and the next row's
// list is reserved to its glyph count.
std::vector<RowGlyphs> run_glyph_ranges(const text::Galley& galley) {
    std::vector<RowGlyphs> out;
    out.reserve(galley.rows.size());
    RowGlyphs r;
    const auto next_row = [&] {
        r = {};
        if (out.size() < galley.rows.size()) r.glyphs.reserve(galley.rows[out.size()].glyphs.size());
    };
    next_row();
    match_row_glyphs(
        galley, [&](const text::Row&, const text::Glyph&, GlyphMatch m) { r.glyphs.push_back(m); },
        [&](const text::Row&, std::uint64_t end) {
            r.end = end;
            out.push_back(std::move(r));
            next_row();
        });
    return out;
}

// The paragraph's first text run gives the style, or the default style when there is none. No
// background and no link state are passed.
text::TextFormat style_font(const page::Element& el, const PageStyle& view) {
    props::TextStyle style;
    for (const page::Run& r : el.runs) {
        if (const auto* t = std::get_if<page::TextRun>(&r)) {
            style = *t->style;
            break;
        }
    }
    style.underline = false;
    style.link_underline = false;
    std::optional<Color32> text;
    if (el.style->colours.text) text = opaque(*el.style->colours.text);
    return text_format(font_variant(style, text, std::nullopt, false, view));
}

}  // namespace layout
