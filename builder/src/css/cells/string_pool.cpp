/*
 * Interns table and row-group shapes by their bytes, giving each one a pool offset and a use
 * count, and ranks pool entries by use with a Shell sort. Every shape must be interned before
 * shell_sort_by_count runs, since the sort reads the counts and moves the pool's next offset on.
 */
#include "css/cells/string_pool.h"

#include <string_view>
#include <utility>

namespace css::cells {

namespace {

// Views the bytes as characters for the name index, without copying them.
std::string_view key(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

CellLayout new_string_pool() { return {}; }

std::uint32_t intern_string(StringPool& pool, std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    if (const auto at = pool.index.find(key(bytes))) {
        PoolEntry& e = pool.entries[*at];
        // A repeat right after the same item adds no use, and counts stop at 0xFFFF.
        if (e.offset != previous && e.uses != 0xFFFF) ++e.uses;
        return e.offset;
    }
    // Offsets wrap in 32 bits as the document's own arithmetic does.
    const std::uint32_t offset = pool.next_offset + 16;
    pool.next_offset += static_cast<std::uint32_t>(bytes.size()) + 16;
    pool.index.insert(key(bytes), static_cast<std::uint32_t>(pool.entries.size()));
    pool.entries.push_back(PoolEntry{Bytes(bytes.begin(), bytes.end()), offset, 1, 0});
    return offset;
}

std::vector<std::size_t> shell_gaps(std::size_t n) {
    std::size_t h = 1;
    while (h <= n / 9) h = 3 * h + 1;
    std::vector<std::size_t> gaps;
    for (; h >= 1; h /= 3) gaps.push_back(h);
    return gaps;
}

vazir::Result<std::vector<RankedString>, std::uint32_t> shell_sort_by_count(StringPool& pool, std::size_t n) {
    // This is checked before anything changes, so a short pool is left untouched.
    if (n > pool.entries.size()) return kStatusPoolTooSmall;
    std::vector<std::pair<std::size_t, std::uint16_t>> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) order.emplace_back(i, pool.entries[i].uses);

    for (const std::size_t h : shell_gaps(n)) {
        for (std::size_t i = h; i < n; ++i) {
            const auto moving = order[i];
            std::size_t j = i;
            // The strict less-than moves only entries with fewer uses past one another, which puts
            // the most used first.
            while (j >= h && order[j - h].second < moving.second) {
                order[j] = order[j - h];
                j -= h;
            }
            order[j] = moving;
        }
    }

    std::vector<RankedString> ranked;
    ranked.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
        PoolEntry& e = pool.entries[order[r].first];
        // The rank is the sorted position, and entries past the first n keep their old rank.
        e.rank = static_cast<std::uint16_t>(r);
        ranked.push_back({e.offset, static_cast<std::uint32_t>(e.bytes.size())});
    }
    // Each ranked string takes 8 more bytes of offset space.
    pool.next_offset += static_cast<std::uint32_t>(8 * n);
    return ranked;
}

}  // namespace css::cells
