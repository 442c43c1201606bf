/*
 * Builds history entries with their path normalised once, then appends them to a list bounded per
 * kind. Recording a new jump clears the forward list and pushes onto the back list.
 */
#include "nav/history.h"

#include "nav/paths.h"

#include <algorithm>
#include <utility>

namespace nav {

HistoryEntry make_entry(Position position, bool other_document) {
    std::vector<std::string> normalized = normalize_path(position.path);
    return HistoryEntry{std::move(position), std::move(normalized), static_cast<std::uint8_t>(other_document ? 1 : 0)};
}

void push_bounded(std::vector<HistoryEntry>& list, HistoryEntry entry, std::uint64_t same_limit,
                  std::uint64_t other_limit) {
    const bool other = entry.other_document != 0;
    // For an other-document entry, every other-document entry is of its kind; for a same-document
    // entry, only same-document entries with an equal normalised path are. So each document counts
    // against its own limit.
    const auto same_kind = [&](const HistoryEntry& e) {
        if (other) return e.other_document != 0;
        return e.other_document == 0 && e.normalized_path == entry.normalized_path;
    };
    const auto count = static_cast<std::uint64_t>(std::count_if(list.begin(), list.end(), same_kind));
    // With same_limit 16 and sixteen a.txt entries, pushing another a.txt entry drops the oldest
    // a.txt entry, and b.txt entries stay. Under the limit, nothing is removed.
    if (count >= (other ? other_limit : same_limit)) {
        if (const auto oldest = std::find_if(list.begin(), list.end(), same_kind); oldest != list.end()) {
            list.erase(oldest);
        }
    }
    list.push_back(std::move(entry));
}

void History::record(const Position& position, bool other_document) {
    forward.clear();
    push_bounded(back, make_entry(position, other_document), same_document_limit, other_document_limit);
}

}  // namespace nav
