/*
 * Ranks page states by use: it counts each of the 256 possible states, stable-sorts the distinct
 * states by count so that ties keep first-appearance order, then maps each page to its state's
 * rank. States 7, 3, 3 give class_values {3, 7} and page_classes {1, 0, 0}.
 */
#include "css/cells/order_kinds.h"

#include <algorithm>
#include <array>

namespace css::cells {

PageTables order_kinds(std::span<const zuvu::PageEntry> pages) {
    std::array<std::uint32_t, 256> count{};
    std::vector<std::uint8_t> states;  // first appearance
    for (const zuvu::PageEntry& p : pages)
        if (count[p.state]++ == 0) states.push_back(p.state);
    std::stable_sort(states.begin(), states.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });

    std::array<std::uint32_t, 256> class_of{};
    for (std::size_t i = 0; i < states.size(); ++i) class_of[states[i]] = static_cast<std::uint32_t>(i);
    PageTables t;
    t.class_values = states;
    t.page_classes.reserve(pages.size());
    for (const zuvu::PageEntry& p : pages) t.page_classes.push_back(class_of[p.state]);
    return t;
}

}  // namespace css::cells
