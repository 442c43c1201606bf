// Section 6: text ranges marked with a flag word.
#include "read/cells.h"
#include "read/sections.h"

namespace qr::read::cells {

Result<std::vector<Region>> section6_regions(const doc::Document& doc, std::uint32_t start, std::uint32_t end) {
    auto table = tables::section_table(doc, 6, start, end);
    if (!table) return table.error();
    std::vector<Region> regions;
    for (const tables::TableRow& row : table->rows) {
        const std::uint64_t region_end = std::uint64_t(row.key) + row.value;
        if (region_end > 0xFFFFFFFFu) return FormatError::damaged("section-6 region past 2^32");
        if (row.key < start && region_end <= start) continue;
        if (!row.has_end) return FormatError::damaged("section-6 table without its flag column");
        // The row's second column holds the flags, not an end.
        regions.push_back(Region{row.key, static_cast<std::uint32_t>(region_end), row.end});
    }
    return regions;
}

}  // namespace qr::read::cells
