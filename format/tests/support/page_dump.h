// A readable dump of a decoded page, and the invariants every page keeps, for
// the page tests. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palmdb.h"
#include "read/charset.h"
#include "read/page.h"

namespace testsupport {

// A readable dump of a page's tree: one line per element, styles as their
// index in the properties ("z" for the zero style).
struct Dumper {
    // Styles are matched against these vectors by address, so a style reference must point into
    // this very Properties object for its index to show.
    const qr::read::props::Properties& props;
    std::ostringstream out;

    template <class T>
    std::string index_of(const T& style, const std::vector<T>& list) const {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (&list[i] == &style) return std::to_string(i);
        }
        return &style == &qr::read::page::StyleRef<T>::zero() ? "z" : "?";
    }
    std::string text_style(const qr::read::page::TextStyleRef& s) const {
        std::string r(1, 't');
        r.append(index_of(*s, props.text_styles));
        return r;
    }
    std::string block_style(const qr::read::page::BlockStyleRef& s) const {
        std::string r(1, 'b');
        r.append(index_of(*s, props.block_styles));
        return r;
    }

    // Only newlines are escaped (as backslash-n), so "a\nb" prints as 'a\nb'. Quotes inside the
    // text stay as they are, so the result is for reading rather than parsing.
    static std::string quoted(std::string_view s) {
        std::string q(1, '\'');
        for (char c : s) {
            if (c == '\n') {
                q.push_back('\\');
                q.push_back('n');
            } else {
                q.push_back(c);
            }
        }
        q.push_back('\'');
        return q;
    }

    // Indents two spaces per depth level. A table prints its half-open range, then a caption line
    // and one line per cell, each followed by their elements at depth + 1.
    void element(const qr::read::page::Element& el, int depth) {
        const std::string pad(2 * depth, ' ');
        if (el.is_container()) {
            const qr::read::page::Container& c = *el.container;
            out << pad << "table [" << c.table.start << "," << c.table.end << ")\n";
            // Also printed when the caption holds no elements but the table says it has one, so an
            // empty caption still shows.
            if (!c.caption.empty() || c.table.has_caption) {
                out << pad << " caption\n";
                for (const auto& e : c.caption) element(e, depth + 1);
            }
            for (std::size_t i = 0; i < c.cells.size(); ++i) {
                out << pad << " cell " << i << "\n";
                for (const auto& e : c.cells[i]) element(e, depth + 1);
            }
            return;
        }
        // A paragraph line reads kind, range, block style, then optional blocks, marker and
        // content offset, then "|" and the runs. For example: "par [0,5) b0 | 'hello't1".
        out << pad << (el.kind == qr::read::page::ElementKind::Preformatted ? "pre" : "par") << " [" << el.text_start << ","
            << el.text_end << ") " << block_style(el.style);
        if (!el.blocks.empty()) {
            out << " blocks";
            for (const auto& b : el.blocks) out << " [" << b.start << "," << b.end << ")" << block_style(b.style);
        }
        // The marker holds one alternative at a time, so at most one of these three prints; any
        // other alternative prints nothing.
        if (const auto* n = std::get_if<qr::read::page::ListMarker::Number>(&el.marker.what)) out << " marker " << n->value;
        if (std::holds_alternative<qr::read::page::ListMarker::Bullet>(el.marker.what)) out << " marker bullet";
        if (const auto* t = std::get_if<qr::read::page::ListMarker::Text>(&el.marker.what)) out << " marker " << quoted(t->text);
        if (el.marker_end_found) out << " content " << el.marker_end;
        out << " |";
        // A text run shows its style and, when linked, "@" plus its link index; images show id and
        // size; anything else prints as "br".
        for (const auto& r : el.runs) {
            if (const auto* t = std::get_if<qr::read::page::TextRun>(&r)) {
                out << " " << quoted(t->text) << text_style(t->style);
                if (t->linked) out << "@" << t->link;
            } else if (const auto* i = std::get_if<qr::read::page::ImageRun>(&r)) {
                out << " img" << i->image << "(" << i->width << "x" << i->height << ")";
            } else {
                out << " br";
            }
        }
        if (!el.break_styles.empty()) {
            out << " | nl";
            for (const auto& s : el.break_styles) out << " " << text_style(s);
        }
        out << "\n";
    }
};

// `pr` stays in scope for the whole dump, because the Dumper only holds a reference to the
// properties it points to.
inline std::string dump(const qr::read::page::Page& p) {
    const auto& pr = qr::read::props::read_properties(*p.document);
    Dumper d{*pr, {}};
    for (const auto& e : p.elements) d.element(e, 0);
    return d.out.str();
}

// The bytes [start, end) of a text.
inline qr::read::ByteSpan ByteSpanOf(const Bytes& text, std::uint32_t start, std::uint32_t end) {
    // The caller must keep start <= end <= text.size(); check_invariants asserts start < end
    // before calling this.
    return qr::read::ByteSpan(text).subspan(start, end - start);
}

// What every page must satisfy: elements ordered and disjoint inside the page,
// paragraphs abutting except for table marks, run texts that decode their bytes,
// and line-break runs matching the break styles.
inline void check_invariants(const qr::read::page::Page& p, const Bytes& text, std::uint32_t unit = 1) {
    // Collects the range of every non-table element at any depth, so paragraphs inside captions
    // and cells count toward the coverage check below.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> paragraphs;
    // A std::function lets the lambda call itself. An ASSERT failure inside it returns only from
    // the current call, not from check_invariants.
    std::function<void(const std::vector<qr::read::page::Element>&, std::uint32_t, std::uint32_t)> walk =
        [&](const std::vector<qr::read::page::Element>& list, std::uint32_t lo, std::uint32_t hi) {
            // `at` is the end of the previous element, so each element must start at or after it
            // and end by `hi`.
            std::uint32_t at = lo;
            for (const auto& el : list) {
                ASSERT_LE(at, el.text_start);
                ASSERT_LE(el.text_start, el.text_end);
                ASSERT_LE(el.text_end, hi);
                at = el.text_end;
                if (el.is_container()) {
                    const auto& c = *el.container;
                    // Without equal counts, indexing `c.table.cells[i]` below would run past its
                    // end. Containers themselves are not added to `paragraphs`.
                    ASSERT_EQ(c.cells.size(), c.table.cells.size());
                    walk(c.caption, c.table.caption_start, c.table.caption_end);
                    for (std::size_t i = 0; i < c.cells.size(); ++i) {
                        walk(c.cells[i], c.table.cells[i].start, c.table.cells[i].end);
                    }
                    continue;
                }
                paragraphs.emplace_back(el.text_start, el.text_end);
                std::size_t line_breaks = 0;
                for (const auto& r : el.runs) {
                    if (const auto* t = std::get_if<qr::read::page::TextRun>(&r)) {
                        ASSERT_LE(el.text_start, t->start);
                        ASSERT_LT(t->start, t->end);
                        ASSERT_LE(t->end, el.text_end);
                        // With wider units, text is not one byte per character, so the decode and
                        // break-count checks are skipped.
                        if (unit == 1) {
                            EXPECT_EQ(t->text, qr::read::charset::decode_windows_1252(
                                                   ByteSpanOf(text, t->start, t->end)));
                        }
                        if (t->linked) {
                            EXPECT_LT(t->link, p.links.size());
                        }
                    }
                    line_breaks += std::holds_alternative<qr::read::page::LineBreak>(r);
                }
                // The empty case is tested first so `text[el.text_end - 1]` is never read for an
                // empty range. A trailing newline adds one break style: two "br" runs plus a final
                // '\n' need three styles.
                const bool ends_with_newline = el.text_end > el.text_start && text[el.text_end - 1] == '\n';
                if (unit == 1 && !el.break_styles.empty()) {
                    EXPECT_EQ(line_breaks + (ends_with_newline ? 1 : 0), el.break_styles.size())
                        << "[" << el.text_start << "," << el.text_end << ")";
                }
            }
        };
    walk(p.elements, p.text_start, p.text_end);
    // Sorted by start so nested caption and cell paragraphs fall in text order among the top-level
    // ones.
    std::sort(paragraphs.begin(), paragraphs.end());
    std::uint32_t at = p.text_start;
    for (auto [s, e] : paragraphs) {
        // A gap of up to two units is allowed for table marks. With unit 1 and the previous end at
        // 10, a start at 12 passes and 13 fails. An overlap makes the unsigned `s - at` wrap, so
        // it fails too.
        EXPECT_TRUE(s == at || s - at <= 2 * unit) << "gap before " << s;
        at = e;
    }
    if (!paragraphs.empty()) {
        // The last paragraph may stop at most one unit short of the page end; a page without
        // paragraphs skips this.
        EXPECT_TRUE(p.text_end - at <= unit);
    }
    for (const auto& s : p.special_links) {
        ASSERT_LT(s.link, p.links.size());
        // Every special link must index `links` and point at a target that is still unresolved.
        EXPECT_NE(p.links[s.link].target.unresolved(), nullptr);
    }
}

}  // namespace testsupport
