/*
 * Turns link items into table rows and then appends the rows the cells step already resolved.
 */
#include "zuvu/link_rows.h"

#include <algorithm>

namespace zuvu {

std::vector<Triple> link_rows(std::span<const LinkItem> items, std::span<const Triple> resolved,
                              const NameContext& names, const names::OrdinalMap& ordinals) {
    std::vector<Triple> rows;
    rows.reserve(items.size() + resolved.size());
    for (const LinkItem& item : items) {
        std::string_view target = item.target;
        // A target that parses as a link key is looked up only among the ordinals; if it is
        // missing, the item is dropped and never tried as an anchor name.
        if (const auto key = names::parse_link_key(target)) {
            const auto at = ordinals.find(*key);
            if (at != ordinals.end()) rows.push_back({item.start, item.length, kExternalLink + at->second});
            continue;
        }
        // Strips every leading '#', so "##top" looks up "top"; a target made only of '#' becomes
        // empty, because npos is clamped to the size.
        target.remove_prefix(std::min(target.find_first_not_of('#'), target.size()));
        const auto at = names.find(target);
        if (at != names.end()) rows.push_back({item.start, item.length, at->second});
    }
    rows.insert(rows.end(), resolved.begin(), resolved.end());
    return rows;
}

}  // namespace zuvu
