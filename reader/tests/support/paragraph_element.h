// A paragraph element made run by run for the layout tests, its styles kept alive with it, and the
// page style those tests lay it out with.
#pragma once

#include "layout/items.h"
#include "layout/page_style.h"
#include "layout/paragraph_runs.h"
#include "read/page.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace fixtures {

inline constexpr config::TextSize NORMAL{false, 2, 1};

inline layout::PageStyle light() {
    layout::PageStyle v;
    v.carrier = U'\u2003';
    v.carrier_em = 1.0f;
    v.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
    v.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
    v.layout_key.found.fill(true);
    v.charset_kind = {layout::EncodingClass::UTF8, 0};
    v.text_size = NORMAL;
    return v;
}

// An element under construction; its styles and texts live as long as it does.
struct Para {
    std::deque<qr::read::props::TextStyle> text_styles;
    std::deque<qr::read::props::BlockStyle> block_styles;
    std::deque<std::string> texts;  // what the runs view, as a page's text would be
    qr::read::page::Element el;
    std::uint32_t offset = 0;

    Para() { el.style = qr::read::page::BlockStyleRef(block_styles.emplace_back()); }

    qr::read::props::BlockStyle& style() { return const_cast<qr::read::props::BlockStyle&>(*el.style); }

    qr::read::page::TextStyleRef keep(qr::read::props::TextStyle s) {
        return qr::read::page::TextStyleRef(text_styles.emplace_back(s));
    }

    Para& text(std::string s, qr::read::props::TextStyle style = {}, std::uint32_t units = 0) {
        qr::read::page::TextRun t;
        t.start = offset;
        offset += units ? units : static_cast<std::uint32_t>(s.size());
        t.end = offset;
        t.text = texts.emplace_back(std::move(s));
        t.style = keep(style);
        el.runs.push_back(std::move(t));
        el.text_end = offset;
        return *this;
    }
    Para& image(std::uint16_t w, std::uint16_t h, std::array<qr::read::props::BorderSide, 4> borders = {}) {
        qr::read::page::ImageRun i;
        i.width = w;
        i.height = h;
        i.borders = borders;
        el.runs.emplace_back(std::in_place_type<qr::read::page::ImageRun>, i);
        ++offset;
        el.text_end = offset;
        return *this;
    }
    Para& line_break(std::optional<qr::read::props::TextStyle> style = qr::read::props::TextStyle{}) {
        el.runs.emplace_back(std::in_place_type<qr::read::page::LineBreak>);
        if (style) el.break_styles.push_back(keep(*style));
        ++offset;
        el.text_end = offset;
        return *this;
    }

    layout::ParagraphSlice whole() const { return {0, 0, el.runs.size(), 0, 0, 0}; }
    layout::ParagraphJob job(const layout::PageStyle& v = light(), float width = 300) const {
        return layout::layout_runs(el, el.blocks, whole(), true, false, v, width);
    }
};

}  // namespace fixtures
