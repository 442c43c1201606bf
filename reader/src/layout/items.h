// View items: the units the page view lays out, caches, measures and paints one by one. A table
// is one item; a paragraph is cut into slices of bounded size so that a chapter stored as one
// paragraph is laid out in pieces.
#pragma once

#include "read/page.h"

#include <cstdint>
#include <span>
#include <vector>

namespace layout {

// Slices are cut after the first white space once this many bytes are passed ...
inline constexpr std::uint64_t SLICE_SOFT_BYTES = 8192;
// ... at this many at the latest ...
inline constexpr std::uint64_t SLICE_HARD_BYTES = 16384;
// ... and right after a line break once they have reached this size.
inline constexpr std::uint64_t SLICE_BREAK_BYTES = 4096;
// What an image and a line break count towards a slice's size.
inline constexpr std::uint64_t SLICE_IMAGE_SIZE = 8;
inline constexpr std::uint64_t SLICE_LINE_BREAK_SIZE = 1;

// A half-open piece of a paragraph's runs, from (start_run, start_byte) to (end_run, end_byte).
// Byte offsets fall on UTF-8 character boundaries of the runs' texts.
struct ParagraphSlice {
    std::uint64_t start_run = 0;
    std::uint64_t start_byte = 0;  // 0: the slice begins at the start of start_run
    std::uint64_t end_run = 0;
    std::uint64_t end_byte = 0;     // 0: the slice ends just before end_run
    std::uint64_t size = 0;         // text bytes, 8 per image, 1 per line break
    std::uint64_t line_breaks = 0;  // not counting a line break that ends the slice
    friend bool operator==(const ParagraphSlice&, const ParagraphSlice&) = default;
};

struct ViewItem {
    static constexpr std::uint8_t SLICE = 0, CONTAINER = 1;

    std::uint8_t kind = SLICE;
    bool first_slice = false;  // slices only
    bool last_slice = false;   // slices only
    std::uint64_t element = 0;  // index in the element list the items were cut from
    ParagraphSlice slice;       // slices only
    friend bool operator==(const ViewItem&, const ViewItem&) = default;
};

// The items of an element list, in element order, a paragraph's slices in text order. Linear in
// the size of the page.
std::vector<ViewItem> split_items(const std::vector<qr::read::page::Element>& elements);

// The block ranges drawn around a paragraph at table nesting `depth`: all of them on the page,
// only the innermost inside a table.
std::span<const qr::read::page::BlockRange> slice_blocks(const qr::read::page::Element& el, std::uint64_t depth);

}  // namespace layout
