// Bookmark files: an HTML file whose a elements with an href each give one
// bookmark of the document, its title the element's text. The file is outside
// bytes: anything in it ends in a bookmark, a refusal or a status, never worse.
#pragma once

#include "conv/failure.h"
#include "css/builder.h"
#include "dom/dom.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace conv::bookmarks {

inline constexpr std::string_view kLabelBookmarks = "bookmark file";
inline constexpr std::string_view kTextBase =
    "a bookmark file with a base element: its base is not taken into account";
inline constexpr std::string_view kTextHrefTooLong = "a bookmark href longer than the 0x800 bytes read by reader slot +0x64";
inline constexpr std::string_view kTextUnresolved = "a bookmark href that cannot be resolved against the file's URL";
inline constexpr std::string_view kTextTitleUnit =
    "a bookmark text read from +0x814 past the bytes ever written there (a 16-bit text whose first unit is 0)";
inline constexpr std::string_view kTextFilter =
    "a bookmark whose title's character set or target the link filter cannot handle";

inline constexpr std::size_t kMaxTitle = 256;  // units of a title
inline constexpr std::uint32_t kBookmarkEntryBytes = 16;

// The tree of a bookmark file, its bytes read as they are in one pass: a
// declared character set restarts nothing.
Result<dom::Dom> parse_bookmark_file(std::span<const std::uint8_t> bytes);

// Records the bookmarks of the file at `file_url` whose content is `bytes`.
// With `charset` 0 the file is read as bytes, else as a page (byte-order mark,
// declared set). Bookmarks recorded before a failure stay.
Result<void> record_bookmarks(css::builder::Converter& converter, std::string_view file_url,
                              std::span<const std::uint8_t> bytes, std::uint32_t charset);

}  // namespace conv::bookmarks
