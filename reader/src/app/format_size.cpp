/*
 * Writes a byte count with decimal units: under 1000 as bare bytes, otherwise divided by 1000
 * until below 1000 or at the largest unit, with one comma decimal below 10 and none above.
 */
#include "app/format_size.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>

namespace app {

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} o", bytes);
    constexpr std::array<std::string_view, 3> units = {"Ko", "Mo", "Go"};
    // 1500 bytes gives 1.5 here, written "1,5 Ko"; 12345 gives 12.345, written "12 Ko".
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    if (value < 10) {
        // One decimal, an exact half to the even digit, a decimal comma.
        std::string text = fmt::format("{:.1f}", value);
        text[text.find('.')] = ',';
        return text + " " + std::string(units[unit]);
    }
    return fmt::format("{:.0f} {}", std::round(value), units[unit]);
}

}  // namespace app
