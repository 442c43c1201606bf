// Shared by the page view tests: documents written byte by byte in a chosen character set (plain
// texts, or generated pages of short and long paragraphs, nested one-cell tables, right-to-left and
// multi-byte words), a clock the tests move by hand, the checks every height table must pass, and
// a stand-in for the frame that runs the anchor step, background measuring and the painting of the
// visible items as the central panel does.
#pragma once

#include "layout/hit_test.h"
#include "page_doc.h"
#include "pageview/anchor.h"
#include "pageview/heights.h"
#include "pageview/page_cache.h"
#include "pageview/page_view.h"
#include "pageview/selection.h"
#include "read/charset.h"
#include "support/table_element.h"
#include "read/mbcs.h"
#include "sys/clock.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pageview_test {

using testsupport::Bytes;

// [SECTION] Character sets

struct Charset {
    const char* name;
    std::uint16_t mib;
    std::uint16_t text_flags;
    std::function<Bytes(char32_t)> encode;   // every word below encodes
    std::vector<std::u32string> words;
    bool right_to_left = false;              // the words hold Hebrew
};

inline Bytes utf8_bytes(char32_t c) {
    const std::string s = sys::utf8::encode(c);
    return Bytes(s.begin(), s.end());
}

inline std::vector<Charset> charsets() {
    const std::vector<std::u32string> latin = {U"The",  U"reader", U"d\u00e9j\u00e0", U"vu",   U"\u00e9t\u00e9",
                                               U"caf\u00e9", U"lays", U"out",      U"2024", U"pages,",
                                               U"one",  U"by",     U"one.",     U"na\u00efve", U"(long)"};
    std::vector<std::u32string> hebrew = latin;
    for (const char32_t* w : {U"\u05e9\u05dc\u05d5\u05dd", U"\u05e2\u05d5\u05dc\u05dd", U"\u05e1\u05e4\u05e8",
                              U"\u05d3\u05e3", U"\u05de\u05d9\u05dc\u05d4"})
        hebrew.insert(hebrew.end(), 2, w);
    std::vector<std::u32string> japanese = {U"\u65e5\u672c\u8a9e", U"\u30c6\u30ad\u30b9\u30c8", U"\u306e",
                                            U"\u8aad\u307f\u307e\u3059", U"page", U"text", U"12"};
    return {
        {"UTF-8", 106, 0, utf8_bytes, hebrew, true},
        {"windows-1252", 2252, 0,
         [](char32_t c) { return Bytes{qr::read::charset::windows_1252_byte(c).value_or('?')}; }, latin},
        {"Shift_JIS", 17, 0,
         [](char32_t c) {
             const auto code = qr::read::mbcs::encode_char(0, c);
             return code ? Bytes(code->bytes.begin(), code->bytes.begin() + code->length) : Bytes{'?'};
         },
         japanese},
        {"UTF-16LE", 1014, 0,
         [](char32_t c) {
             Bytes out;
             for (char16_t u : sys::utf8::to_utf16(sys::utf8::encode(c))) {
                 out.push_back(static_cast<std::uint8_t>(u));
                 out.push_back(static_cast<std::uint8_t>(u >> 8));
             }
             return out;
         },
         latin},
    };
}

inline const Charset& utf8() {
    static const std::vector<Charset> all = charsets();
    return all[0];
}

// [SECTION] Documents

// A document's text written in a character set; tables are one cell each, nested by depth.
struct Writer {
    const Charset& charset;
    testsupport::PageDoc d;
    std::uint32_t size_utf8 = 0;  // what the text takes once decoded
    std::vector<std::uint32_t> paragraph_starts;  // after each line feed: a style row starts a paragraph there

    explicit Writer(const Charset& cs) : charset(cs) {
        d.db.record0.mib_enum = cs.mib;
        d.db.record0.text_flags = cs.text_flags;
        d.class0 = {testsupport::one_cell_shape(0)};
        d.class1 = {testsupport::one_cell_group()};
    }
    std::uint32_t at() const { return static_cast<std::uint32_t>(d.text.size()); }
    void put(char32_t c) {
        const Bytes b = charset.encode(c);
        d.text.insert(d.text.end(), b.begin(), b.end());
        size_utf8 += static_cast<std::uint32_t>(sys::utf8::encode(c).size());
        if (c == U'\n') paragraph_starts.push_back(at());
    }
    void put(std::u32string_view s) {
        for (char32_t c : s) put(c);
    }
    // Marks, table and line, are single bytes in every set but UTF-16.
    void mark(char32_t c) { put(c); }
    // A one-cell table around [start, end): `end` is one past its closing mark.
    void table(std::uint32_t start, std::uint32_t end, std::size_t depth) {
        testsupport::one_cell_table(d, start, end, depth, 0);
    }
    // Page starts after the first page.
    void pages(const std::vector<std::uint32_t>& starts) {
        std::vector<std::uint32_t> keys = {0};
        keys.insert(keys.end(), starts.begin(), starts.end());
        d.sections[1] = testsupport::rows(keys, std::vector<std::uint32_t>(keys.size(), 0));
    }
    std::shared_ptr<const qr::read::doc::Document> open() {
        if (!paragraph_starts.empty())
            d.sections[2] = testsupport::rows(paragraph_starts, std::vector<std::uint32_t>(paragraph_starts.size(), 0));
        auto doc = d.open();
        EXPECT_TRUE(doc) << d.open_error;
        return doc;
    }
};

// A UTF-8 document of the given page texts.
inline std::shared_ptr<const qr::read::doc::Document> text_document(const std::vector<std::u32string>& pages) {
    Writer w(utf8());
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) starts.push_back(w.at());
        w.put(pages[i]);
    }
    if (pages.size() > 1) w.pages(starts);
    return w.open();
}

// `n` paragraphs of a few words each.
inline std::u32string paragraphs(std::size_t n, std::u32string_view words = U"some words here") {
    std::u32string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += words;
        s += U'\n';
    }
    return s;
}

struct Shape {
    std::size_t blocks = 36;
    unsigned long_percent = 5;   // paragraphs past the 8 KB cut
    unsigned table_percent = 12; // one-cell tables, half of them holding another
};

// A page of random blocks drawn from `seed`.
inline std::shared_ptr<const qr::read::doc::Document> generated_document(std::uint32_t seed, const Charset& cs,
                                                                         Shape shape = {}) {
    std::mt19937 rng(seed);
    Writer w(cs);
    const auto paragraph = [&](std::uint32_t bytes) {
        const std::uint32_t until = w.size_utf8 + bytes;
        bool first = true;
        while (w.size_utf8 < until) {
            if (!first) w.put(U' ');
            first = false;
            w.put(cs.words[rng() % cs.words.size()]);
        }
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outer, inner;
    for (std::size_t b = 0; b < shape.blocks; ++b) {
        const unsigned roll = rng() % 100;
        if (roll < shape.table_percent) {
            const std::uint32_t start = w.at();
            w.mark(U'\x0B');
            paragraph(20 + rng() % 120);
            if (rng() % 2) {
                const std::uint32_t nested = w.at();
                w.mark(U'\x0B');
                paragraph(10 + rng() % 80);
                w.mark(U'\x0C');
                inner.emplace_back(nested, w.at());
                w.mark(U'\n');
                paragraph(10 + rng() % 60);
            }
            w.mark(U'\x0C');
            outer.emplace_back(start, w.at());
        } else if (roll < shape.table_percent + shape.long_percent) {
            paragraph(9000 + rng() % 11000);
        } else {
            paragraph(10 + rng() % 400);
        }
        w.mark(U'\n');
    }
    for (const auto& [s, e] : outer) w.table(s, e, 0);
    for (const auto& [s, e] : inner) w.table(s, e, 1);
    return w.open();
}

// [SECTION] Time

// A monotonic clock that moves only when told, or by `step` at every reading.
class ManualClock final : public sys::ClockSource {
public:
    std::chrono::nanoseconds now{1'000'000'000};
    std::chrono::nanoseconds step{0};
    std::chrono::nanoseconds realtime() override { return now; }
    std::chrono::nanoseconds monotonic() override {
        const auto t = now;
        now += step;
        return t;
    }
};

// [SECTION] Checks

// Tops are the running sum of the heights, `estimated` counts the unknown ones.
inline void expect_consistent(const pageview::ItemHeights& t) {
    ASSERT_EQ(t.known.size(), t.heights.size());
    EXPECT_EQ(t.estimated, static_cast<std::size_t>(std::count(t.known.begin(), t.known.end(), false)));
    ASSERT_FALSE(t.dirty);
    ASSERT_EQ(t.tops.size(), t.heights.size() + 1);
    float sum = 0;
    EXPECT_EQ(t.tops[0], 0.0f);
    for (std::size_t i = 0; i < t.heights.size(); ++i) {
        sum += t.heights[i];
        ASSERT_EQ(t.tops[i + 1], sum) << "item " << i;
    }
}

// [SECTION] Views

// The style a frame of `doc` is laid out with: the light page style with the document's encoding.
inline layout::PageStyle style_of(const qr::read::doc::Document& doc) {
    layout::PageStyle s = fixtures::page_style();
    s.charset_kind = layout::encoding_class(qr::read::charset::text_charset(doc.text_flags, doc.mib_enum));
    return s;
}

// Every row start of a laid-out item, its tables' rows and cells included, in document order.
inline void row_starts(const layout::LaidOutItem& node, std::vector<std::uint32_t>& out) {
    if (node.table) {
        for (const layout::StackedItem& s : node.table->caption_items) row_starts(s.item, out);
        for (const layout::LaidOutCell& c : node.table->cells)
            for (const layout::StackedItem& s : c.items) row_starts(s.item, out);
        return;
    }
    for (const layout::RowStart& r : layout::char_stops(node))
        if (r.has_position) out.push_back(r.position);
}

// [SECTION] Frames

// Runs frames of one page view as the central panel will: height table, layout pass, anchor step,
// background measuring, the scroll offset, the visible items laid out with their height corrections,
// the text position at the top, the anchor record.
struct Frames {
    pageview::ReadyView& view;
    const text::TextContext& ctx;
    layout::PageStyle style;
    float width = 400;
    float viewport = 300;

    struct Shown {
        float offset = 0;                        // scroll offset of the frame
        std::optional<std::uint32_t> top;        // text position at the top of the view
        std::vector<pageview::PaintedItem> painted;  // screen = content coordinates, left margin 0
        pageview::AnchorOutcome anchor;
        std::uint64_t laid_out = 0;
    };

    pageview::Geometry geometry() const {
        return {pageview::HeightKey::of(width, style.font_px, style.text_size), viewport};
    }

    Shown frame() {
        Shown out;
        pageview::ItemHeights& table = pageview::height_table(view, style, width);
        pageview::LayoutPass pass = pageview::LayoutPass::start(view, ctx, style, width);
        const pageview::Geometry g = geometry();
        out.anchor = pageview::anchor_step(view, pass, table, g);
        if (out.anchor.measure) pageview::measure_in_background(view, pass, table);
        float offset = view.scroll_offset;
        if (out.anchor.target)
            offset = *out.anchor.target;
        else if (view.scroll_correction != 0)
            offset = view.scroll_offset + view.scroll_correction;
        offset = std::max(offset, 0.0f);
        view.scroll_correction = 0;
        // The scroll area keeps the offset within its range, as it was last frame.
        table.update_tops();
        offset = std::min(offset, std::max(table.total() - viewport, 0.0f));
        out.offset = offset;
        paint(pass, table, out);
        table.update_tops();
        view.heights_complete = table.estimated == 0;
        view.max_scroll = std::max(table.total() - viewport, 0.0f);
        view.scroll_offset = std::clamp(offset, 0.0f, view.max_scroll);
        pageview::anchor_record(view, out.anchor, g);
        out.laid_out = pass.whole_misses + pass.piece_misses;
        return out;
    }

    void paint(pageview::LayoutPass& pass, pageview::ItemHeights& table, Shown& out) {
        const float y0 = out.offset, y1 = out.offset + viewport;
        const std::size_t n = view.items.size();
        if (n == 0) return;
        std::size_t i = pageview::item_at(table, std::max(y0, 0.0f));
        float u = table.tops[i];
        for (bool first = true; i < n && u < y1; ++i, first = false) {
            const bool was_known = table.known[i];
            const float before = table.heights[i];
            const pageview::MeasuredHeight m = pageview::item_height(pass, table, i);
            const pageview::LaidOutItemPtr item = pageview::laid_out_item(pass, i);
            if (first) {
                const float c = m.height - before;
                if (!was_known && y0 > u && c != 0) {
                    u -= c;
                    view.scroll_correction += c;
                }
                out.top = pageview::top_position(*item, view.page.elements, view.items[i], y0 - u, style.charset_kind);
            }
            out.painted.push_back({{0, u}, u, u + m.height, item});
            u += m.height;
        }
    }
};

}  // namespace pageview_test
