// Pre items: every stretch of preformatted text with the width of its longest
// line, its line count and the class of the paragraph it starts in, and the
// table records that keep them.
#pragma once

#include "css/builder.h"
#include "vazir/result.h"
#include "zuvu/lists.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

inline constexpr std::uint32_t kStatusBadPreItem = 0xFFFFFFFFu;  // an index past its list, an end past the text
inline constexpr std::uint16_t kMaxPreCount = 0x7FFF;            // columns and lines are capped here
inline constexpr std::uint8_t kNoParagraphClass = 10;
inline constexpr std::uint8_t kPreformatted = 0x08;  // in byte 0 of a text style
inline constexpr std::uint8_t kPreSubKind = 3;
inline constexpr std::size_t kPreItemsPerRecord = 1024;

struct PreItem {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t columns = 0;  // bytes of the longest line
    std::uint16_t lines = 0;
    std::uint8_t para_class = kNoParagraphClass;
    bool operator==(const PreItem&) const = default;
};

using PreItems = vazir::Result<std::vector<PreItem>, std::uint32_t>;

// The pre items of the text-style runs. `text_length` bounds the items'
// ends; `text_end` closes a preformatted run still open after the last run.
PreItems pre_columns(std::span<const builder::Run> text_runs, std::span<const builder::TextStyle> text_styles,
                     std::span<const builder::Run> paragraph_runs, std::span<const builder::BlockStyle> block_styles,
                     std::span<const std::uint8_t> text, std::uint32_t text_length, std::uint32_t text_end);

// One table record per 1024 items; none for no items.
std::vector<zuvu::Bytes> pre_item_tables(std::span<const PreItem> items);

}  // namespace css::cells
