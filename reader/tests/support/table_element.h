// Element lists for the item and table layout tests: paragraphs made run by run and table
// containers made cell by cell, every style they refer to kept alive by the Elements that made
// them; and the page style with a text size, as the page view hands it to the layout.
#pragma once

#include "layout/page_style.h"
#include "layout/variants.h"
#include "read/page.h"
#include "support/paragraph_element.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// light() with the text size the page view sets: 12 points at the style's size step.
inline layout::PageStyle page_style(bool dark = false) {
    layout::PageStyle v = light();
    v.font_px = layout::font_px(12, v.text_size);
    v.colours[layout::COLOUR_SECONDARY_TEXT] = gfx::Color32::from_rgb(0x5c, 0x5b, 0x57);
    if (dark) {
        v.dark = true;
        v.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::from_rgb(0x1f, 0x21, 0x24);
        v.colours[layout::COLOUR_TEXT] = gfx::Color32::from_rgb(0xe8, 0xe6, 0xe1);
        v.colours[layout::COLOUR_SECONDARY_TEXT] = gfx::Color32::from_rgb(0xa9, 0xa7, 0xa1);
    }
    return v;
}

class Elements {
public:
    // A paragraph under construction; take() moves its element out, its styles stay here.
    Para& para() { return paras_.emplace_back(); }
    static qr::read::page::Element take(Para& p) { return std::move(p.el); }

    qr::read::page::Element paragraph(std::string text, qr::read::props::TextStyle style = {}) {
        Para& p = para();
        p.text(std::move(text), style);
        return take(p);
    }

    qr::read::props::BlockStyle& block_style() { return block_styles_.emplace_back(); }

    // A container of `columns` columns with no cells yet.
    static qr::read::page::Element table(std::uint16_t columns) {
        qr::read::page::Element el;
        el.kind = qr::read::page::ElementKind::Container;
        el.container = std::make_unique<qr::read::page::Container>();
        el.container->table.columns = columns;
        return el;
    }

private:
    std::deque<Para> paras_;
    std::deque<qr::read::props::BlockStyle> block_styles_;
};

inline qr::read::page::Container& container(qr::read::page::Element& table) { return *table.container; }

// Adds a cell at (column, row) and returns its index; its elements go into container.cells[index].
inline std::size_t add_cell(qr::read::page::Element& table, std::uint16_t column, std::uint32_t row,
                            std::uint16_t column_span = 1, std::uint16_t row_span = 1) {
    auto& c = *table.container;
    qr::read::cells::Cell cell;
    cell.column = column;
    cell.row = row;
    cell.column_span = column_span;
    cell.row_span = row_span;
    c.table.cells.push_back(cell);
    c.cells.emplace_back();
    c.table.rows = std::max(c.table.rows, row + row_span);
    return c.cells.size() - 1;
}

// A list of elements built from moved elements (an Element cannot be copied out of a braced list).
template <class... E>
std::vector<qr::read::page::Element> list_of(E&&... e) {
    std::vector<qr::read::page::Element> out;
    (out.push_back(std::forward<E>(e)), ...);
    return out;
}

}  // namespace fixtures
