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
