// Where the reader was before each remembered jump, so that back and forward can return.
// Entries may point into other documents; they live as long as the window and are never saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nav {

// A text offset of the document opened from `path` (the offset space of its page starts).
struct Position {
    std::filesystem::path path;
    std::uint32_t offset = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// Per list: at most this many entries of one document recorded by jumps inside it ...
inline constexpr std::uint64_t HISTORY_SAME_DOCUMENT_LIMIT = 16;
// ... and at most this many recorded by jumps that went to another document.
inline constexpr std::uint64_t HISTORY_OTHER_DOCUMENT_LIMIT = 8;

struct HistoryEntry {
    Position position;
    std::vector<std::string> normalized_path;  // normalize_path(position.path), taken once
    std::uint8_t other_document = 0;           // 1: recorded on a jump to another document
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// An entry for `position`, its path normalised now.
HistoryEntry make_entry(Position position, bool other_document);

// Appends `entry` to `list` (oldest first). When the list already holds `same_limit`
// entries of the entry's document (flag 0, same normalised path) or `other_limit`
// entries of flag 1, the oldest of that kind leaves first; no other entry does.
void push_bounded(std::vector<HistoryEntry>& list, HistoryEntry entry, std::uint64_t same_limit,
                  std::uint64_t other_limit);

// Copied whole (lists and limits) when a back or forward step opens another document:
// the copy comes back if that opening fails or is given up.
struct History {
    std::vector<HistoryEntry> back;     // most recent last
    std::vector<HistoryEntry> forward;  // most recent last
    std::uint64_t same_document_limit = HISTORY_SAME_DOCUMENT_LIMIT;
    std::uint64_t other_document_limit = HISTORY_OTHER_DOCUMENT_LIMIT;

    // Before a jump worth returning from: a new branch of the road, so forward is emptied.
    void record(const Position& position, bool other_document);
    bool can_go_back() const { return !back.empty(); }
    bool can_go_forward() const { return !forward.empty(); }
    friend bool operator==(const History&, const History&) = default;
};

}  // namespace nav
