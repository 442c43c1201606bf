// The cells step refuses lists whose starts do not grow before any table
// writer sees them: a key that does not grow would be written as a gap that
// wraps.
#pragma once

#include <iterator>

namespace conv::out {

// Whether every item starts after the one before it (pre items, groups of
// one depth, instances of one depth: anything with a `start`).
template <class Items>
bool starts_grow(const Items& items) {
    auto it = std::begin(items);
    const auto end = std::end(items);
    if (it == end) return true;
    for (auto next = std::next(it); next != end; it = next++)
        if (!(it->start < next->start)) return false;
    return true;
}

}  // namespace conv::out
