// Single characters of the multi-byte character sets: 0 Shift_JIS, 1 EUC-JP,
// 2 EUC-KR, 3 GB (GB2312, GBK, GB18030), 4 Big5.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qr::read::mbcs {

inline constexpr std::uint8_t kSets = 5;

struct Decoded {
    std::uint32_t code_point = 0;  // 0: an invalid sequence
    std::uint8_t used = 0;         // 0: incomplete, more bytes are needed than are available
};

struct Code {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t length = 0;

    friend bool operator==(const Code&, const Code&) = default;
};

struct LengthException {
    std::uint32_t offset;  // text offset of the character's first byte
    std::uint8_t length;   // the bytes the document uses for it

    friend bool operator==(const LengthException&, const LengthException&) = default;
};

// Decodes the character at the front of bytes (bytes.size() is the number available).
Decoded decode_char(std::uint8_t set, std::span<const std::uint8_t> bytes);
std::optional<Code> encode_char(std::uint8_t set, std::uint32_t code_point);
std::string decode_to_utf8(std::uint8_t set, std::span<const std::uint8_t> bytes);
// The same, appended to `out`.
void append_utf8(std::uint8_t set, std::span<const std::uint8_t> bytes, std::string& out);
std::vector<LengthException> length_exceptions(std::uint8_t set, std::span<const std::uint8_t> bytes,
                                               std::uint32_t first_offset);

// Code point to code, built once per set on first use; the first code in
// decoding order wins when several decode to one code point.
const std::unordered_map<std::uint32_t, Code>& reverse_maps(std::uint8_t set);

}  // namespace qr::read::mbcs
