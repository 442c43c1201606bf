// How the driver reads a page and tells its kind.
#pragma once

#include "conv/failure.h"
#include "conv/kind.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace conv::out {

// Whether bytes look like text: no UTF-16 byte-order mark at the start and no
// NUL in the first 8 KiB. Empty input is text; so is a UTF-8 byte-order mark.
bool looks_like_text(std::span<const std::uint8_t> bytes);

using PageBytes = std::vector<std::uint8_t>;

// The bytes of a page: a local file read whole through the one bounded road;
// nothing when the URL names no file that opens (another scheme, a folder, a
// FIFO, a host); a refusal for http, https and data-source URLs, or for a file
// that opened but could not be read to its end.
Result<std::optional<PageBytes>> fetch_page(std::string_view url);

// The kind of a page by its URL, Palm databases told apart by their header:
// PalmDoc texts and other vAzir documents are refused on the first page, any
// other Palm database is Other.
kind::ContentKind page_kind(std::string_view url, std::span<const std::uint8_t> bytes, std::uint32_t index);

}  // namespace conv::out
