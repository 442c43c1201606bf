// The document's own bookmarks: named text offsets stored in one record.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::names {

struct DocumentBookmark {
    std::string name;          // UTF-8
    std::uint32_t offset = 0;  // text offset as stored; 0xFFFFFFFF means no position
    bool has_position() const { return offset != 0xFFFFFFFFu; }
    bool operator==(const DocumentBookmark&) const = default;
};

// The document's bookmarks, read on first use (borrowed from the document), or their error.
const Result<std::vector<DocumentBookmark>>& bookmarks(const doc::Document& doc);

// Reads and decodes the bookmark record; a PalmDoc text has none.
Result<std::vector<DocumentBookmark>> read_bookmarks(const doc::Document& doc);

// Decodes the names by the document's text flags and character set; the
// offsets are copied unchanged. The first name that cannot be decoded fails all.
Result<std::vector<DocumentBookmark>> decode_bookmark_names(
    const std::vector<std::pair<ByteSpan, std::uint32_t>>& names, std::uint16_t text_flags, std::uint16_t mib_enum);

}  // namespace qr::read::names
