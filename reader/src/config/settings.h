// What the reader remembers between runs and shares between its windows: theme,
// text size, faces, side panel, association policy, recent files, and one entry
// per document read, with its bookmarks and last reading position.
#pragma once

#include "config/document_key.h"
#include "config/font_faces.h"
#include "config/text_size.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The side panel's tabs, in --panel's words.
enum class SidebarTab : std::uint8_t { Signets = 0, Sommaire = 1, Recents = 2 };

// Whether the start-up check may propose the .pdb association.
enum class AssocPolicy : std::uint8_t { Ask = 0, Never = 1 };

inline constexpr std::size_t MAX_RECENTS = 10;
inline constexpr std::size_t MAX_BOOKMARKS_PER_DOCUMENT = 1000;
// Entries beyond this many are kept only while they hold a bookmark.
inline constexpr std::size_t DOCUMENTS_KEPT = 500;
inline constexpr std::uint16_t PANEL_WIDTH_MIN = 200;
inline constexpr std::uint16_t PANEL_WIDTH_MAX = 520;

struct Bookmark {
    std::string label;
    std::uint64_t created = 0;  // whole seconds since 1970
    std::uint32_t offset = 0;   // text offset of the place

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// The settings of one document, found by the key of the file it was made for.
struct DocEntry {
    std::filesystem::path path;       // the canonical path of the opened file
    std::uint64_t size = 0;           // the file's size when the entry was made
    std::uint64_t modified = 0;       // its last write then, whole seconds since 1970
    std::vector<Bookmark> bookmarks;  // by offset; equal offsets in the order added
    std::optional<std::uint32_t> last;  // text offset of the last reading position

    // Inserts behind every bookmark with an offset lower or equal to its own. The
    // 1000 limit is the caller's to check.
    void insert_bookmark(Bookmark bookmark);

    bool belongs_to(const DocumentKeyView& key) const;
    DocumentKeyView key() const { return {path.native(), size, modified}; }

    friend bool operator==(const DocEntry&, const DocEntry&) = default;
};

struct Settings {
    bool dark = false;
    TextSize text_size;
    FontFaces fonts;
    bool panel = true;
    std::uint16_t panel_width = 280;  // PANEL_WIDTH_MIN to PANEL_WIDTH_MAX
    SidebarTab tab = SidebarTab::Signets;
    AssocPolicy assoc = AssocPolicy::Ask;
    std::vector<std::filesystem::path> recent;  // most recent first, at most MAX_RECENTS, no two equal
    std::vector<DocEntry> documents;            // most recently used first

    // The document's entry, created when missing, moved to the front; pruning
    // follows and never drops it.
    DocEntry& document_entry(const DocumentKey& key);

    // Keeps the first DOCUMENTS_KEPT entries, and after them only the entries
    // with bookmarks, in their order.
    void prune_documents();
    // Whether pruning keeps `entry` at `position` of the list.
    static bool kept_at(std::size_t position, const DocEntry& entry) {
        return position < DOCUMENTS_KEPT || !entry.bookmarks.empty();
    }

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Whether `paths` holds a path equal to `path` component by component.
bool contains_path(std::string_view path, const std::vector<std::filesystem::path>& paths);

// Recent lists compare element by element, paths component by component.
bool same_recent(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b);

}  // namespace config
