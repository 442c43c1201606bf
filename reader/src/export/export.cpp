#include "export/export.h"

#include "layout/paragraph_runs.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace export_ {

namespace {

namespace page = qr::read::page;
using layout::EncodingClass;

constexpr std::uint64_t MAX_POSITION = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view BULLET = "\u2022 ";
constexpr std::string_view IMAGE = "[image]";
constexpr std::string_view REPLACEMENT = "\uFFFD";

bool is_bullet(const page::Element& el) { return std::holds_alternative<page::ListMarker::Bullet>(el.marker.what); }

// Control characters never reach the clipboard; TAB is kept. Line feeds come from the structure only.
bool dropped(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }

// Copies whole stretches at once: only C0 controls, DEL and the C1 range (lead byte C2) need a look.
void append_filtered(std::string& out, std::string_view text) {
    std::size_t kept = 0, pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if ((b >= 0x20 && b < 0x7F) || b == '\t') {
            ++pos;
            continue;
        }
        const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
        if (d.valid && !dropped(d.c)) {
            pos += d.size;
            continue;
        }
        out.append(text.substr(kept, pos - kept));
        if (!d.valid) out.append(REPLACEMENT);
        pos += d.size;
        kept = pos;
    }
    out.append(text.substr(kept));
}

// The first min(slots, contents) cells are the table's.
std::size_t cell_count(const page::Container& c) { return std::min(c.table.cells.size(), c.cells.size()); }

// Cells first..last as lines or TAB-separated rows, each flattened to one line; `text_of` builds a
// cell's text from its elements.
template <class CellText>
void append_cells(std::string& out, const page::Container& c, std::size_t first, std::size_t last,
                  const CellText& text_of) {
    std::string cell;
    for (std::size_t i = first; i <= last; ++i) {
        if (i > first) out += c.table.cells[i].row == c.table.cells[i - 1].row ? '\t' : '\n';
        cell.clear();
        for (const page::Element& el : c.cells[i]) text_of(cell, el);
        append_cell_text(out, cell);
    }
}

std::string_view trim_white(std::string_view s) {
    while (!s.empty()) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(s, 0);
        if (!d.valid || !sys::is_white_space(d.c)) break;
        s.remove_prefix(d.size);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
        const sys::utf8::Decoded d = sys::utf8::decode_at(s, start);
        if (!d.valid || start + d.size != s.size() || !sys::is_white_space(d.c)) break;
        s.remove_suffix(d.size);
    }
    return s;
}

TextExtent unite(TextExtent a, TextExtent b) {
    if (!b.present) return a;
    if (!a.present) return b;
    return {true, std::min(a.first, b.first), std::max(a.last, b.last)};
}

// The end of the positions an element still holds for a range start: a paragraph without text
// still counts its first position.
std::uint64_t open_end(TextExtent e) { return std::max<std::uint64_t>(std::uint64_t{e.first} + 1, e.last); }

bool meets(TextExtent e, std::uint32_t from, std::uint32_t to) {
    return e.present && to > e.first && from < open_end(e);
}

void paragraph_range_text(std::string& out, const page::Element& el, std::uint32_t from, std::uint32_t to,
                          EncodingClass encoding) {
    if (is_bullet(el) && from <= el.text_start) out += BULLET;
    const auto in_range = [&](std::uint64_t p) { return from <= p && p < to; };
    std::uint32_t cursor = el.text_start;
    auto exception = el.byte_exceptions.begin();
    for (const page::Run& run : el.runs) {
        const auto* t = std::get_if<page::TextRun>(&run);
        if (!t) {
            if (in_range(cursor)) out += std::holds_alternative<page::ImageRun>(run) ? IMAGE : std::string_view("\n");
            continue;
        }
        const EncodingClass enc =
            encoding.kind == EncodingClass::UNDETERMINED ? EncodingClass{layout::guessed_mode(*t), 0} : encoding;
        const std::string_view text = t->text;
        std::uint64_t p = t->start;
        for (std::size_t pos = 0; pos < text.size() && p < to;) {
            const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
            std::uint64_t width;
            // A character stored at another length than its code in the set has says so itself.
            while (exception != el.byte_exceptions.end() && exception->offset < p) ++exception;
            if (enc.kind == EncodingClass::MULTI_BYTE && exception != el.byte_exceptions.end() &&
                exception->offset == p) {
                width = exception->length;
            } else {
                width = layout::count_chars(enc.kind, enc.param, text.substr(pos, d.size));
            }
            if (p >= from) append_filtered(out, text.substr(pos, d.size));
            p = std::min(MAX_POSITION, p + width);
            pos += d.size;
        }
        cursor = t->end;
    }
}

void range_text_of(std::string& out, const page::Element& el, TextExtent e, std::uint32_t from, std::uint32_t to,
                   EncodingClass encoding) {
    if (!meets(e, from, to)) return;
    if (from <= e.first && to >= e.last) {
        element_text(out, el);
        return;
    }
    if (!el.is_container()) {
        paragraph_range_text(out, el, from, to, encoding);
        if (to > e.last) out += '\n';
        return;
    }
    if (!el.container) return;
    const page::Container& c = *el.container;
    for (const page::Element& child : c.caption) element_range_text(out, child, from, to, encoding);
    std::optional<std::size_t> first_marked;
    std::size_t last_marked = 0;
    for (std::size_t i = 0; i < cell_count(c); ++i) {
        if (!meets(elements_extent(c.cells[i]), from, to)) continue;
        if (!first_marked) first_marked = i;
        last_marked = i;
    }
    if (!first_marked) return;
    append_cells(out, c, *first_marked, last_marked, [&](std::string& cell, const page::Element& inner) {
        element_range_text(cell, inner, from, to, encoding);
    });
    out += '\n';
}

}  // namespace

void element_text(std::string& out, const page::Element& el) {
    if (el.is_container()) {
        if (el.container) {
            const page::Container& c = *el.container;
            for (const page::Element& child : c.caption) element_text(out, child);
            if (const std::size_t n = cell_count(c); n > 0) append_cells(out, c, 0, n - 1, element_text);
        }
    } else {
        if (is_bullet(el)) out += BULLET;
        for (const page::Run& run : el.runs) {
            if (const auto* t = std::get_if<page::TextRun>(&run)) {
                append_filtered(out, t->text);
            } else if (std::holds_alternative<page::ImageRun>(run)) {
                out += IMAGE;
            } else {
                out += '\n';
            }
        }
    }
    out += '\n';
}

std::string range_text(std::span<const page::Element> elements, std::uint32_t from, std::uint32_t to,
                       EncodingClass encoding) {
    std::vector<TextExtent> extents;
    extents.reserve(elements.size());
    for (const page::Element& el : elements) extents.push_back(element_extent(el));
    // The nearest following element with an extent, for each index.
    std::vector<std::size_t> next(elements.size() + 1, elements.size());
    for (std::size_t i = elements.size(); i-- > 0;) next[i] = extents[i].present ? i : next[i + 1];

    const auto within = [&](std::uint32_t p) { return from <= p && p <= to; };
    std::string out;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (extents[i].present) {
            range_text_of(out, elements[i], extents[i], from, to, encoding);
            previous = i;
            continue;
        }
        // A container without paragraphs goes whole when its neighbours with text lie in the range.
        const std::size_t n = next[i];
        const bool p_in = previous && within(extents[*previous].last);
        const bool take = n < elements.size() ? within(extents[n].first) && (!previous || p_in) : p_in;
        if (take) element_text(out, elements[i]);
    }
    return out;
}

void element_range_text(std::string& out, const page::Element& el, std::uint32_t from, std::uint32_t to,
                        EncodingClass encoding) {
    range_text_of(out, el, element_extent(el), from, to, encoding);
}

void append_cell_text(std::string& out, std::string_view text) {
    bool first = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\t\n", start), text.size());
        const std::string_view piece = trim_white(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!first) out += ' ';
            out.append(piece);
            first = false;
        }
        start = end + 1;
    }
}

TextExtent element_extent(const page::Element& el) {
    if (el.is_container()) {
        if (!el.container) return {};
        const page::Container& c = *el.container;
        TextExtent acc = elements_extent(c.caption);
        for (std::size_t i = 0; i < cell_count(c); ++i) acc = unite(acc, elements_extent(c.cells[i]));
        return acc;
    }
    std::optional<std::uint32_t> last;
    for (const page::Run& run : el.runs) {
        if (const auto* t = std::get_if<page::TextRun>(&run)) last = std::max(last.value_or(0), t->end);
    }
    return {true, el.text_start, last.value_or(el.text_start)};
}

TextExtent elements_extent(std::span<const page::Element> elements) {
    TextExtent acc;
    for (const page::Element& el : elements) acc = node_extent(acc, el);
    return acc;
}

TextExtent node_extent(TextExtent acc, const page::Element& el) { return unite(acc, element_extent(el)); }

}  // namespace export_
