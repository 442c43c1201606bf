// Property records (kind 0x01): one list of fixed-layout entries each, with
// its extra values; and the property directory (kind 0x06) through which a
// reader finds every such group of records by its property kind.
#pragma once

#include "store/store.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kKindProperty = 0x01;
inline constexpr std::uint8_t kKindPropertyDirectory = 0x06;
inline constexpr std::uint8_t kMaxPropertyKind = 11;

struct PropertyItem {
    std::vector<Bytes> entries;             // joined, in index order
    std::uint8_t kind = 0;                  // 0 to 11
    std::vector<std::vector<Bytes>> extras;  // each joined into one extra value
};

struct DirectoryEntry {
    std::uint16_t first = 0;
    std::uint8_t kind = 0;
    std::uint16_t count = 0;
    bool operator==(const DirectoryEntry&) const = default;
};

// How many extra values a record of `kind` carries.
std::size_t extra_slots(std::uint8_t kind);

struct PropertyRecord {
    Bytes bytes;             // framed
    store::StoreTrace trace;  // the same record as store operations, when asked for
};

// The record of one item. An item without entries (its last index would point
// past its data) or a kind above 11 is a store::ProgramError.
PropertyRecord property_record(const PropertyItem& item, bool with_trace);

// The items in the order their records are written: sorted stably by kind
// when the document has link entries, else as listed.
std::vector<const PropertyItem*> order_properties(std::span<const PropertyItem> items, bool has_link_entries);

// The directory record of `entries`, sorted stably by kind. A kind above 11
// is a store::ProgramError.
Bytes property_directory(std::vector<DirectoryEntry> entries);

// The stable sort by kind both orderings use: insertion up to 20 elements,
// merging above; the two give the same order.
template <class T, class Kind>
void sort_by_kind(std::vector<T>& v, Kind kind) {
    const auto less = [&](const T& a, const T& b) { return kind(a) < kind(b); };
    if (v.size() > 20) {
        std::stable_sort(v.begin(), v.end(), less);
        return;
    }
    for (std::size_t i = 1; i < v.size(); ++i) {
        T moving = v[i];
        std::size_t j = i;
        for (; j > 0 && less(moving, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = moving;
    }
}

}  // namespace zuvu
