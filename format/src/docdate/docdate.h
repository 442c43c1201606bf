// The document date, and the packed 64-bit form in which the converter hands
// it to the writer: year in bits 0-15, month 16-23, day 24-31, hour 32-39,
// minute 40-47, second 48-55. The reader keeps the date as stored in record 0.
#pragma once

#include <cstdint>

namespace docdate {

// As stored (no range check).
struct DocDate {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const DocDate&) const = default;
};

constexpr std::uint64_t pack(const DocDate& d) {
    return std::uint64_t{d.year} | std::uint64_t{d.month} << 16 | std::uint64_t{d.day} << 24 |
           std::uint64_t{d.hour} << 32 | std::uint64_t{d.minute} << 40 | std::uint64_t{d.second} << 48;
}

// A day of the proleptic Gregorian calendar.
struct CivilDay {
    std::int64_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};

// The date `days` after 1970-01-01 (eras of 400 years counted from 0000-03-01).
constexpr CivilDay civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// Bits 56-63 are not part of the date and are ignored.
constexpr DocDate unpack(std::uint64_t v) {
    DocDate d;
    d.year = static_cast<std::uint16_t>(v & 0xFFFF);
    d.month = static_cast<std::uint8_t>(v >> 16 & 0xFF);
    d.day = static_cast<std::uint8_t>(v >> 24 & 0xFF);
    d.hour = static_cast<std::uint8_t>(v >> 32 & 0xFF);
    d.minute = static_cast<std::uint8_t>(v >> 40 & 0xFF);
    d.second = static_cast<std::uint8_t>(v >> 48 & 0xFF);
    return d;
}

}  // namespace docdate
