// The text reader: bytes of a document's text by offset, decoded from the text
// records of section 0 (or the decoded PalmDoc text). Blocks are kept in the
// document's cache (read/block_cache.h), so a page reads each record once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/block_cache.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::page {

// Appends the text bytes [start, end) of a document to `out`, decoding the text
// records it needs and keeping their blocks in the document's cache. Safe on
// several threads at once. On failure `out` is left as it was.
Result<void> text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end,
                         std::vector<std::uint8_t>& out);
// The same bytes appended to a string, for text that may turn out to be its own UTF-8.
Result<void> text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end, std::string& out);

}  // namespace qr::read::page

namespace qr::read::inflate {

// Appends block j of text record k of section 0 (for a PalmDoc text, the same
// slice of its decoded text), without the cache. A block past the record's
// segments appends nothing. The model is read only when the block is coded.
Result<void> decode_text_record(const doc::Document& document, std::uint32_t k, std::uint32_t j,
                                std::vector<std::uint8_t>& out);

}  // namespace qr::read::inflate
