// The cells step refuses lists whose starts do not grow before any table
// writer sees them: a key that does not grow would be written as a gap that
// wraps.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>

namespace css::cells {

// The first item whose start is not greater than the one before it; nothing
// when the starts grow. Takes anything with a `start`: pre items, the groups
// or instances of one depth. Test it as "found one, refuse".
template <class Items>
std::optional<std::size_t> starts_grow(const Items& items) {
    auto it = std::begin(items);
    const auto end = std::end(items);
    if (it == end) return std::nullopt;
    std::size_t index = 1;
    for (auto next = std::next(it); next != end; it = next++, ++index)
        if (!(it->start < next->start)) return index;
    return std::nullopt;
}

}  // namespace css::cells
