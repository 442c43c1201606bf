// windows-1252: the character set of database names, PalmDoc texts and most
// documents. The five bytes the code page leaves undefined map to the C1 code
// points of the same value, so decoding and encoding are exact inverses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qr::read::cp1252 {

// The code point of one byte; never fails.
char32_t to_unicode(std::uint8_t byte);

// Bytes to UTF-8 text; every byte gives one character (0x00 included).
std::string decode(std::span<const std::uint8_t> bytes);
// The same, appended to `out`.
void append_decoded(std::span<const std::uint8_t> bytes, std::string& out);

// The byte of a code point, or nothing when the code page has none.
std::optional<std::uint8_t> encode(char32_t c);

}  // namespace qr::read::cp1252
