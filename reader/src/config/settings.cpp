/*
 * Keeps document entries ordered: bookmarks by offset within an entry, and entries most recently
 * used first. Pruning runs right after each lookup, so the list stays bounded. Paths compare
 * component by component through winpath, both for entries and for the recent list.
 */
#include "config/settings.h"

#include "winpath/winpath.h"

#include <algorithm>

namespace config {

void DocEntry::insert_bookmark(Bookmark bookmark) {
    // Files list bookmarks in order: most insertions go at the end.
    if (bookmarks.empty() || bookmarks.back().offset <= bookmark.offset) {
        bookmarks.push_back(std::move(bookmark));
        return;
    }
    // Otherwise the new bookmark goes before the first one with a greater offset. For offsets 10,
    // 20, 20, 30, a new 20 goes after both 20s and before 30.
    const auto at = std::upper_bound(bookmarks.begin(), bookmarks.end(), bookmark.offset,
                                     [](std::uint32_t offset, const Bookmark& b) { return offset < b.offset; });
    bookmarks.insert(at, std::move(bookmark));
}

bool DocEntry::belongs_to(const DocumentKeyView& k) const { return same_key(key(), k); }

DocEntry& Settings::document_entry(const DocumentKey& key) {
    const DocumentKeyView wanted{key.path.native(), key.size, key.time};
    const auto found = std::find_if(documents.begin(), documents.end(),
                                    [&](const DocEntry& e) { return e.belongs_to(wanted); });
    if (found != documents.end()) {
        // rotate brings the found entry to the front and keeps all others in their relative order.
        std::rotate(documents.begin(), found, found + 1);
    } else {
        DocEntry entry;
        entry.path = key.path;
        entry.size = key.size;
        entry.modified = key.time;
        documents.insert(documents.begin(), std::move(entry));
    }
    // The touched entry sits at position 0, which kept_at always keeps, so the returned reference
    // stays valid.
    prune_documents();
    return documents.front();
}

void Settings::prune_documents() {
    if (documents.size() <= DOCUMENTS_KEPT) return;
    // Only positions from DOCUMENTS_KEPT on are filtered, and remove_if keeps the survivors in
    // their order.
    const auto tail = std::remove_if(documents.begin() + DOCUMENTS_KEPT, documents.end(),
                                     [](const DocEntry& e) { return !kept_at(DOCUMENTS_KEPT, e); });
    documents.erase(tail, documents.end());
}

bool contains_path(std::string_view path, const std::vector<std::filesystem::path>& paths) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::filesystem::path& p) { return winpath::equal_components(p.native(), path); });
}

bool same_recent(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b) {
    // The four-iterator form makes lists of different lengths unequal; order matters.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::filesystem::path& x, const std::filesystem::path& y) {
                          return winpath::equal_components(x.native(), y.native());
                      });
}

}  // namespace config
