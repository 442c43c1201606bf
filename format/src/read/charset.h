// The character set a document's text is stored in, and its conversion to UTF-8.
// Nothing here fails: undecodable bytes become "?" or U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qr::read::charset {

struct TextCharset {
    // The numbers are those the document information and the settings store.
    enum Kind : std::uint8_t {
        Windows1252 = 0,
        Utf8 = 1,
        Utf16Be = 2,
        SingleByte = 3,
        Utf16Le = 4,
        MultiByte = 5,
    };
    Kind kind = Windows1252;
    // The table 0..18 for SingleByte; for MultiByte 0 Shift_JIS, 1 EUC-JP,
    // 2 EUC-KR, 3 GB (GB2312, GBK, GB18030), 4 Big5; 0 otherwise.
    std::uint8_t index = 0;

    friend bool operator==(const TextCharset&, const TextCharset&) = default;
};

inline constexpr std::size_t kSingleByteTables = 19;

TextCharset text_charset(std::uint16_t text_flags, std::uint16_t mib_enum);
std::optional<std::uint8_t> table_index(std::uint16_t mib_enum);
bool is_format_charset(std::uint16_t mib_enum);

std::string decode_text(TextCharset charset, std::span<const std::uint8_t> bytes);
// The same, appended to `out`.
void append_text(TextCharset charset, std::span<const std::uint8_t> bytes, std::string& out);
std::string decode_windows_1252(std::span<const std::uint8_t> bytes);
std::string decode_single_byte(std::uint8_t table, std::span<const std::uint8_t> bytes);

// The code point of a byte in a single-byte table, 0 when unmapped (and for
// byte 0). Walks the stored runs; decoding uses the expanded table instead.
std::uint16_t single_byte_char(std::uint8_t table, std::uint8_t byte);
// The 256 code points of a table, expanded once on first use.
const std::array<std::uint16_t, 256>& single_byte_tables(std::uint8_t table);

std::optional<std::uint8_t> windows_1252_byte(std::uint32_t code_point);
std::vector<std::uint8_t> encode_windows_1252(std::string_view utf8);

// The character of UTF-8 text at pos, advancing pos, advancing pos; a maximal invalid subsequence gives U+FFFD.
std::uint32_t next_utf8(std::string_view text, std::size_t& pos);

}  // namespace qr::read::charset

namespace qr::read {
using charset::TextCharset;
}  // namespace qr::read
