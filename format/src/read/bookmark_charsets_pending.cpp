// Stands in for the character-set module until it lands; delete this file then
// and define these two with its table_index/decode_single_byte, multi-byte
// decoder and is_format_charset.
#include <algorithm>
#include <array>

#include "read/bookmark_charsets.h"

namespace qr::read::names {

std::optional<Result<std::string>> decode_name_with_charset_tables(std::uint16_t mib_enum, ByteSpan) {
    static constexpr std::array<std::uint16_t, 29> kTableOrMultiByte = {
        5,    6,    7,    8,    9,    10,   11,   12,   2254, 111,  2084, 2088, 2250, 2251, 2253,
        2255, 2256, 2257, 2258, 8000, 17,   18,   38,   57,   113,  114,  2025, 2026, 2101};
    if (std::find(kTableOrMultiByte.begin(), kTableOrMultiByte.end(), mib_enum) == kTableOrMultiByte.end()) {
        return std::nullopt;
    }
    return Result<std::string>(FormatError::unsupported("bookmark names in this charset are not decoded yet"));
}

bool is_format_charset(std::uint16_t m) {
    return (m >= 3 && m <= 12) || m == 17 || m == 18 || m == 38 || m == 57 || m == 106 || m == 111 || m == 113 ||
           m == 114 || m == 1013 || m == 1014 || m == 1015 || m == 2025 || m == 2026 || m == 2084 || m == 2088 ||
           m == 2101 || (m >= 2250 && m <= 2258) || m == 8000;
}

}  // namespace qr::read::names
