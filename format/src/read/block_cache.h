// The per-document cache of decoded text blocks (4096 bytes each). Only the
// state lives here, so the Document can hold it; the text reader
// (read/text_cache.h) fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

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

}  // namespace qr::read::page
