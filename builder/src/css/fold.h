// Name tables of the style-sheet side (units, at-keywords, media, pseudo-classes,
// properties, keywords, colours) are sorted and searched by binary search with
// ASCII case folding; everything else is compared as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace css {

constexpr unsigned char fold_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Byte order after folding; a prefix sorts first.
constexpr int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_ascii(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold_ascii(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool equal_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compare_folded(a, b) == 0;
}

// A copy with ASCII capitals lowered: class words and folded names are kept in this form.
inline std::string folded(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
    return out;
}

// Position of `key` in a table sorted by compare_folded on `name_of(entry)`.
template <class Table, class NameOf>
constexpr std::optional<std::size_t> find_folded(const Table& table, std::string_view key, NameOf name_of) {
    std::size_t lo = 0, hi = table.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = compare_folded(key, name_of(table[mid]));
        if (c == 0) return mid;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return std::nullopt;
}

inline constexpr auto kSelf = [](std::string_view s) { return s; };

// Whether a table is strictly sorted for find_folded.
template <class Table, class NameOf>
constexpr bool sorted_folded(const Table& table, NameOf name_of) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (compare_folded(name_of(table[i - 1]), name_of(table[i])) >= 0) return false;
    return true;
}

}  // namespace css
