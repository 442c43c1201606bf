// URLs as the converter holds them: byte strings cut at their delimiters, never
// decoded except where a file URL becomes a path; and the reading of local
// files that pages name (linked style sheets).
//
// All of it runs on the conversion's thread and keeps no state between calls.
#pragma once

#include "dom/error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace conv::link {

inline constexpr std::uint32_t STATUS_URL_TOO_LONG = 0x800c0001u;   // 65536 bytes or more
inline constexpr std::uint32_t STATUS_NOT_FILE_URL = 0x800c000eu;   // no "file://" at the start
inline constexpr std::uint32_t STATUS_PATH_TOO_LONG = 0x800c0006u;  // a path over 259 bytes

// Component numbers of a ParsedUrl.
namespace part {
inline constexpr std::size_t Scheme = 0, User = 1, Password = 2, Host = 3, Port = 4, Path = 5, Query = 6,
                             Fragment = 7;
}  // namespace part

// Where each of the eight components lies in the URL text. A component of
// length 0 is absent; its start is then 0 or where it would have begun.
struct ParsedUrl {
    std::array<std::uint16_t, 8> start{};
    std::array<std::uint16_t, 8> length{};

    std::string_view component(std::string_view text, std::size_t which) const {
        return text.substr(start[which], length[which]);
    }
    bool operator==(const ParsedUrl&) const = default;
};

// Splits a URL of fewer than 65536 bytes (else STATUS_URL_TOO_LONG).
std::variant<ParsedUrl, std::uint32_t> parse_url(std::string_view text);

// The Windows-form path a "file://" URL names: percent escapes decoded, '/'
// written as '\', a host name after the slashes written "\\host". Fails with
// STATUS_NOT_FILE_URL or STATUS_PATH_TOO_LONG.
std::variant<std::string, std::uint32_t> file_url_to_path(std::string_view text);

// A file read whole is refused past this size: the converter's input limit.
inline constexpr std::uint64_t kMaxLinkedFileSize = std::uint64_t{64} << 20;

// The bytes of the local file a file URL names (possibly none: an empty file);
// nothing when the URL names no local regular file or it cannot be opened; a
// refusal when it opened but could not be read to its end (or is too large).
using LinkedSheet = std::variant<std::monostate, std::vector<std::uint8_t>, dom::HtmlError>;
LinkedSheet read_linked_sheet(std::string_view url);

}  // namespace conv::link
