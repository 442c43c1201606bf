// Three inputs of the assembly made from the converter's lists: the page
// records of section 1 with their page-state classes, the entries of section
// 4 (marks and placed pictures by text position) and, through
// css::cells::instance_records, the image table.
#pragma once

#include "conv/failure.h"
#include "css/builder.h"
#include "css/cells/order_kinds.h"
#include "zuvu/zuvu.h"

#include <cstdint>
#include <span>
#include <vector>

namespace conv::out {

inline constexpr std::size_t kMaxPageRecords = 0xFFFE;

// One fixed label per step that refuses.
inline constexpr std::string_view kLabelPageRecords = "page records";
inline constexpr std::string_view kLabelPageStates = "page states";
inline constexpr std::string_view kLabelSection4 = "section 4";

// The pages with text, in order, each with its state (flags >> 1). Refuses
// more than kMaxPageRecords pages, a page background (flag bit 0), flags
// above 3, starts that do not grow below the text length, and a conversion
// without any page of text. Pages without text are left out unchecked.
Result<std::vector<zuvu::PageEntry>> page_records(std::span<const css::builder::PageRecord> pages,
                                                  std::uint32_t text_length);

// The page-state classes by the string pool's rank sort.
css::cells::PageTables page_tables(std::span<const zuvu::PageEntry> pages);

// The classes of both computations, which must agree byte for byte.
Result<css::cells::PageTables> page_classes(const css::cells::PageTables& ranked,
                                            const css::cells::PageTables& counted);

// Marks that count (pending 0, kind 1 to 5) and placed pictures merged by
// position, marks first; positions must grow strictly. A placement with
// flags bits 0-1 set, or whose key the image table lacks, is refused: the
// image step places only pictures it stored.
Result<std::vector<zuvu::Section4Entry>> image_entries(std::span<const css::builder::BreakEntry> marks,
                                                        std::span<const css::builder::ImagePlacement> placements,
                                                        std::span<const css::builder::ImageTableEntry> images);

}  // namespace conv::out
