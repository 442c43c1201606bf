// The per-document cache of decoded text blocks (4096 bytes each). Only the
// state lives here; the text reader fills and evicts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "read/error.h"

namespace qr::read::doc {
class Document;
}

namespace qr::read::page {

struct TextBlockEntry {
    std::vector<std::uint8_t> bytes;  // the decoded block, at most 4096 bytes
    std::uint64_t last_use = 0;       // clock value of the last lookup or insertion
    std::uint32_t block = 0;          // text offset / 4096
};

struct TextBlockCache {
    static constexpr std::size_t kCapacity = 512;  // blocks (2 MiB of text)

    std::mutex mutex;  // guards everything below
    std::vector<TextBlockEntry> entries;
    std::unordered_map<std::uint32_t, std::size_t> index;  // block -> position in entries
    std::uint64_t clock = 0;

    // Adds a decoded block; the caller holds `mutex`. A block already held keeps
    // its first copy; a full cache replaces its least recently used entry.
    void insert(std::uint32_t block, std::vector<std::uint8_t> bytes);
};

// Appends the text bytes [start, end) of a document to `out`, decoding the text
// records it needs and keeping their blocks in the document's cache. Safe on
// several threads at once. On failure `out` is left as it was.
Result<void> text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end,
                         std::vector<std::uint8_t>& out);

}  // namespace qr::read::page
