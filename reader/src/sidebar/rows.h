// The rows of the side panel's tabs, built anew every frame from what the window holds.
#pragma once

#include "config/settings.h"
#include "read/bookmarks.h"
#include "sidebar/probe.h"
#include "sidebar/side_panel.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sidebar {

inline constexpr std::string_view NO_DOCUMENT = "Aucun document ouvert";
inline constexpr std::string_view NO_BOOKMARK =
    "Aucun signet. « + Ajouter un signet ici » (Ctrl+D) retient l’endroit lu.";
inline constexpr std::string_view NO_RECENT = "Aucun fichier récent";
inline constexpr std::string_view NO_CONTENTS = "Ce document n’a pas de sommaire";
inline constexpr std::string_view UNRESOLVED = "Non résolu";
inline constexpr std::string_view UNRESOLVED_HOVER = "La cible de ce signet n’a pas été trouvée à la conversion";

// "25/12/2023": a Unix time's calendar day in UTC.
std::string utc_date(std::uint64_t seconds);

// One row per bookmark, in the list's order; `page_of` gives an offset's page counted from 1.
std::vector<SidebarRow> bookmark_rows(const std::vector<config::Bookmark>& bookmarks,
                                      const std::function<std::uint32_t(std::uint32_t)>& page_of);

// One row per entry of the document's own contents, in stored order; an entry without a
// target is listed but leads nowhere.
std::vector<SidebarRow> contents_rows(const std::vector<qr::read::names::DocumentBookmark>& entries,
                                      const std::function<std::uint32_t(std::uint32_t)>& page_of);

// A recent file as its menu item and row show it: the last component of its path, or the
// whole path when it has none (a root, a trailing separator, a parent-folder step).
std::string recent_label(const std::filesystem::path& path);

// One row per recent path, with what its latest probe found (none yet: the folder alone);
// `size_text` writes a file's size.
std::vector<SidebarRow> recent_rows(
    const std::vector<std::filesystem::path>& recent,
    const std::function<std::optional<ProbeOutcome>(const std::filesystem::path&)>& probe,
    const std::function<std::string(std::uint64_t)>& size_text);

// Marks the resolved row with the greatest offset at or before `reading`, the later of equal ones.
void select_at(std::vector<SidebarRow>& rows, std::uint32_t reading);

}  // namespace sidebar
