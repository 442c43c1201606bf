// Decimal numbers as the program reads them from its command line and its own
// text files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sys {

// ASCII digits with an optional leading "+" (leading zeros allowed, no other
// sign), no larger than `max`; none for anything else, an empty text included.
inline std::optional<std::uint64_t> decimal_number(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace sys
