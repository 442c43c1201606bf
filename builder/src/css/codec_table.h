// The windows-1252 encoder's table: the byte of every character up to U+FFFF,
// "?" for those without one. Generated (codec_table.cpp).
#pragma once

#include <cstdint>

namespace css::builder::codec {

// Every character from kNoByteFrom up to (not including) kNoByteTo has no byte.
extern const std::uint16_t kNoByteFrom;
extern const std::uint16_t kNoByteTo;

// For each high byte of a character, its page in kWindows1252Bytes.
extern const std::uint8_t kWindows1252Page[256];
extern const std::uint8_t kWindows1252Bytes[][256];

inline std::uint8_t windows_1252(std::uint16_t c) { return kWindows1252Bytes[kWindows1252Page[c >> 8]][c & 0xFF]; }

}  // namespace css::builder::codec
