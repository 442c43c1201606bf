// The driver's URL forms: the file URL of a source path, the path of a page
// URL, and the same-site test of the converter's names.
#pragma once

#include "conv/failure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace conv::out {

inline constexpr std::uint32_t STATUS_FILE_URL_TOO_LONG = 0x800C0006u;
inline constexpr std::size_t kMaxFileUrl = 2048;

// The file URL of a Windows-form path: "C:\dir\a.txt" gives
// "file:///C%3A/dir/a.txt", "\\server\docs\a.txt" gives "file://server/docs/a.txt".
// Fails with STATUS_FILE_URL_TOO_LONG past kMaxFileUrl bytes, or refuses a path
// that is not UTF-8.
Result<std::string> path_to_file_url(std::string_view windows_path);

// The native path a page URL names, its fragment dropped; nothing when the URL
// does not parse, is no file URL, or names no file here (a drive or a host).
std::optional<std::string> page_path(std::string_view url);

inline constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

// Whether `url` lies on the site of name `n` (same scheme, same host without
// regard to ASCII case); kNoName is every site. `names` are the converter's
// name keys, of which the first `count` are registered. A stored name of 0x800
// bytes or more is refused.
Result<bool> source_url_matches(std::span<const std::string> names, std::size_t count, std::uint32_t n,
                                std::string_view url);

}  // namespace conv::out
