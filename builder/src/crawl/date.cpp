/*
 * Chooses the date a document carries. document_date reads SOURCE_DATE_EPOCH through the given
 * reader or from the process environment, parses it with parse_epoch and turns it into a UTC date
 * with utc_date. It falls back to local_date when the value is missing or rejected.
 */
#include "crawl/date.h"

#include "sys/sys.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>

namespace crawl {

docdate::DocDate document_date(const sys::EnvReader& env) {
    const auto value = env ? env("SOURCE_DATE_EPOCH") : sys::env("SOURCE_DATE_EPOCH");
    if (value)
        if (const auto seconds = parse_epoch(*value)) return utc_date(*seconds);
    return local_date();
}

std::optional<std::uint64_t> parse_epoch(std::string_view value) {
    if (!sys::utf8::is_valid(value)) return std::nullopt;
    const std::u32string chars = sys::utf8::decode(value);
    std::size_t from = 0, to = chars.size();
    while (from < to && sys::is_white_space(chars[from])) ++from;
    while (to > from && sys::is_white_space(chars[to - 1])) --to;
    if (from < to && chars[from] == U'+') ++from;
    if (from == to) return std::nullopt;
    std::uint64_t seconds = 0;
    // Overflow is refused before each step: for 18446744073709551615 the last digit 5 passes,
    // since 1844674407370955161 is not above (kMax - 5) / 10, while a final 6 fails.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = from; i < to; ++i) {
        const char32_t c = chars[i];
        // Only ASCII digits count, so a second sign, a '-' or inner white space rejects the value.
        if (c < U'0' || c > U'9') return std::nullopt;
        const std::uint64_t digit = c - U'0';
        if (seconds > (kMax - digit) / 10) return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

docdate::DocDate utc_date(std::uint64_t seconds) {
    // The day count goes to the calendar and the remainder to the clock: a remainder of 3661 gives
    // 01:01:01.
    const std::uint64_t rest = seconds % 86400;
    const docdate::CivilDay c = docdate::civil_from_days(static_cast<std::int64_t>(seconds / 86400));
    if (c.year > 65535) return {65535, 12, 31, 23, 59, 59};
    return {static_cast<std::uint16_t>(c.year),       c.month,
            c.day,                                    static_cast<std::uint8_t>(rest / 3600),
            static_cast<std::uint8_t>(rest % 3600 / 60), static_cast<std::uint8_t>(rest % 60)};
}

docdate::DocDate local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // If the local conversion fails, the same moment is given in UTC.
    if (::localtime_r(&now, &t) == nullptr) return utc_date(static_cast<std::uint64_t>(now));
    // Seconds are capped at 59, so a leap second reads as :59.
    return {static_cast<std::uint16_t>(t.tm_year + 1900), static_cast<std::uint8_t>(t.tm_mon + 1),
            static_cast<std::uint8_t>(t.tm_mday),         static_cast<std::uint8_t>(t.tm_hour),
            static_cast<std::uint8_t>(t.tm_min),          static_cast<std::uint8_t>(std::min(t.tm_sec, 59))};
}

}  // namespace crawl
