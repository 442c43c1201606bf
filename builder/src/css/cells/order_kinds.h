// The page-state classes: the distinct states of the page records, most
// used first, and each page's index among them.
#pragma once

#include "zuvu/zuvu.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

struct PageTables {
    std::vector<std::uint8_t> class_values;   // the states in class order
    std::vector<std::uint32_t> page_classes;  // one per page record
    bool operator==(const PageTables&) const = default;
};

// Counts each state and sorts the states by count, most first, ties in
// order of first appearance.
PageTables order_kinds(std::span<const zuvu::PageEntry> pages);

}  // namespace css::cells
