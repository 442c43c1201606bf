// The per-document cache of decoded text blocks (4096 bytes each). Only the
// state lives here; the text reader fills and evicts it.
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
};

}  // namespace qr::read::page
