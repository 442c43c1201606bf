/*
 * Maps single windows-1252 bytes to Unicode code points and back. Only 0x80..0x9F go through the
 * kHigh table; every other byte is its own code point. decode and append_decoded pass each byte
 * through to_unicode and append its UTF-8 form. encode reverses the mapping with a range test,
 * then a linear search of the table.
 */
#include "read/cp1252.h"

#include <array>

#include "sys/utf8.h"

namespace qr::read::cp1252 {
namespace {

// 0x80..0x9F; the undefined 0x81, 0x8D, 0x8F, 0x90, 0x9D keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

}  // namespace

char32_t to_unicode(std::uint8_t byte) {
    // Example: 0x80 indexes kHigh[0] and gives U+20AC, while 0x7F and 0xA0 lie outside the range
    // and come back unchanged.
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

std::string decode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_decoded(bytes, out);
    return out;
}

void append_decoded(std::span<const std::uint8_t> bytes, std::string& out) {
    for (std::uint8_t b : bytes) sys::utf8::append(out, to_unicode(b));
}

std::optional<std::uint8_t> encode(char32_t c) {
    // C1 values such as 0x81 fall through to the table, where the undefined slots hold them.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        // Index i maps back to byte 0x80 + i: U+2122 sits at index 25 and gives 0x99.
        if (kHigh[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace qr::read::cp1252
