/*
 * Gathers plain text from page elements, collapses its white space, and lays out short interface
 * strings to learn their size. excerpt calls collect_text, which walks paragraphs and recurses
 * into table captions and cells, and then collapse_spaces squeezes what was gathered. measure_text
 * stands apart and builds a single toolkit text job.
 */
#include "layout/excerpts.h"

#include "layout/units.h"
#include "sys/utf8.h"

#include <variant>

namespace layout {

namespace page = qr::read::page;

namespace {

void collect_paragraph(const page::Element& el, std::uint32_t start, std::string& text) {
    // A paragraph that ends at or before `start` adds nothing, not even its trailing space.
    if (el.text_end <= start) return;
    for (const page::Run& run : el.runs) {
        if (std::holds_alternative<page::LineBreak>(run)) {
            // Line breaks add a space wherever they fall, even before `start`; collapse_spaces
            // later merges any repeated spaces.
            text += ' ';
        } else if (const auto* t = std::get_if<page::TextRun>(&run)) {
            if (t->end <= start) continue;
            // A run that begins before the offset: offsets count characters here, so a document
            // whose offsets count bytes gets the nearest character instead.
            text.append(t->start < start ? std::string_view(t->text).substr(skip_chars(t->text, start - t->start))
                                         : std::string_view(t->text));
        }
    }
    // Separates this paragraph's last word from the next paragraph's first.
    text += ' ';
}

}  // namespace

void collect_text(const std::vector<page::Element>& elements, std::uint32_t start, std::string& text) {
    for (const page::Element& el : elements) {
        // Checked before each element and at each level of recursion, so the element that crosses
        // the limit is still appended whole.
        if (text.size() > EXCERPT_GATHER_BYTES) return;
        if (!el.is_container()) {
            collect_paragraph(el, start, text);
        } else if (el.container) {
            collect_text(el.container->caption, start, text);
            for (const auto& cell : el.container->cells) collect_text(cell, start, text);
        }
    }
}

std::string excerpt(const std::vector<page::Element>& elements, std::uint32_t start) {
    std::string text;
    collect_text(elements, start, text);
    return collapse_spaces(text);
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
        if (d.valid && is_white_space(d.c)) {
            // A gap is only noted once something has been written, so leading white space is
            // dropped. A space is written only before the next non-space piece, so trailing white
            // space never appears.
            gap = !out.empty();
        } else {
            if (gap) out += ' ';
            gap = false;
            // A byte sequence that does not decode is kept as is, d.size bytes at a time.
            out.append(text.substr(pos, d.size));
        }
        pos += d.size;
    }
    return out;
}

text::GalleyPtr measure_text(const text::TextContext& ctx, std::string_view s, float size, gfx::Color32 colour,
                             float wrap_width, std::uint32_t max_rows) {
    text::TextJob job = text::TextJob::simple(s, text::FontId{size, text::FontFamily::proportional()}, colour,
                                              wrap_width > 1.0f ? wrap_width : 1.0f);
    job.wrap.max_rows = max_rows;
    // With a single row a long word is broken and ends in the overflow character rather than
    // running past the wrap width.
    job.wrap.break_anywhere = max_rows == 1;
    job.wrap.overflow_character = U'\u2026';
    return ctx.fonts->layout(std::move(job));
}

}  // namespace layout
