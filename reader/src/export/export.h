// The plain text of decoded page elements, for the clipboard and for bookmark labels. It reads the
// element tree, not the layout, so a copy is the same at any window width or text size. Headless
// and stateless; `export` is a keyword, hence the trailing underscore.
#pragma once

#include "layout/page_style.h"
#include "read/page.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace export_ {

// The document positions an element covers, both ends included; absent for a container that holds
// no paragraph at any depth.
struct TextExtent {
    bool present = false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// Appends the text of the whole element: paragraphs end with LF, a table's cells go one per line
// or TAB-separated on a row.
void element_text(std::string& out, const qr::read::page::Element& element);

// The text of the sibling elements that lies in the positions [from, to). `encoding` counts the
// positions of a character; UNDETERMINED lets each text run decide from its own span.
std::string range_text(std::span<const qr::read::page::Element> elements, std::uint32_t from, std::uint32_t to,
                       layout::EncodingClass encoding);

// The same for a page's top-level elements; when the page was built in text order, only the
// elements near the range are visited.
std::string range_text(const qr::read::page::Page& page, std::uint32_t from, std::uint32_t to,
                       layout::EncodingClass encoding);

// Appends the part of one element that lies in [from, to).
void element_range_text(std::string& out, const qr::read::page::Element& element, std::uint32_t from,
                        std::uint32_t to, layout::EncodingClass encoding);

// Appends a cell's text flattened to one line: its pieces between TABs and LFs, trimmed of white
// space, empty ones skipped, joined by single spaces.
void append_cell_text(std::string& out, std::string_view text);

TextExtent element_extent(const qr::read::page::Element& element);
TextExtent elements_extent(std::span<const qr::read::page::Element> elements);
// One folding step: the union of `acc` and the element's extent.
TextExtent node_extent(TextExtent acc, const qr::read::page::Element& element);

}  // namespace export_
