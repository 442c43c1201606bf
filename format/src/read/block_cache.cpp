/*
 * Caches decoded text blocks up to a fixed count: insert appends while there is room, then
 * overwrites the slot with the oldest last_use, so a slot's position in index never moves.
 */
#include "read/block_cache.h"

#include <algorithm>

namespace qr::read::page {

void TextBlockCache::insert(std::uint32_t block, std::vector<std::uint8_t> bytes) {
    // The clock ticks even for a duplicate, whose last_use stays as it was.
    ++clock;
    if (index.count(block)) return;
    if (entries.size() < kCapacity) {
        index.emplace(block, entries.size());
        entries.push_back({std::move(bytes), clock, block});
        return;
    }
    // min_element keeps the first of equal entries.
    const auto victim = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.last_use < b.last_use;
    });
    index.erase(victim->block);
    index.emplace(block, static_cast<std::size_t>(victim - entries.begin()));
    *victim = {std::move(bytes), clock, block};
}

}  // namespace qr::read::page
