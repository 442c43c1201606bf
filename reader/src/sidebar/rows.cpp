/*
 * Turns the window's bookmarks, the document's contents entries and the recent paths into
 * SidebarRow values, writing each row's second line from a page number, a UTC date or a probe
 * answer, and marks the row that matches the reading position. Nothing is cached: every call
 * builds its vector from scratch.
 */
#include "sidebar/rows.h"

#include "sys/utf8.h"

#include <fmt/format.h>

#include <chrono>

namespace sidebar {

namespace {

std::chrono::year_month_day utc_day(std::uint64_t seconds) {
    using namespace std::chrono;
    // Dividing and then multiplying by 86400 drops the time of day: 90000 s becomes 86400 s, day
    // 1, which is 1970-01-02 and prints as 02/01/1970.
    return year_month_day{sys_days{duration_cast<days>(sys_seconds::duration(static_cast<std::int64_t>(seconds / 86400 * 86400)))}};
}

}  // namespace

std::string utc_date(std::uint64_t seconds) {
    const std::chrono::year_month_day ymd = utc_day(seconds);
    return fmt::format("{:02}/{:02}/{}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                       static_cast<int>(ymd.year()));
}

std::vector<SidebarRow> bookmark_rows(const std::vector<config::Bookmark>& bookmarks,
                                      const std::function<std::uint32_t(std::uint32_t)>& page_of) {
    std::vector<SidebarRow> rows;
    rows.reserve(bookmarks.size());
    for (const config::Bookmark& b : bookmarks) {
        SidebarRow& r = rows.emplace_back();
        r.kind = SidebarRow::BOOKMARK;
        r.created = b.created;
        r.offset = b.offset;
        r.label = b.label;
        // One formatting per row: a thousand rows are built every frame.
        const std::chrono::year_month_day ymd = utc_day(b.created);
        r.detail = fmt::format("Page {} · {:02}/{:02}/{}", page_of(b.offset), static_cast<unsigned>(ymd.day()),
                               static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
        r.resolved = true;
    }
    return rows;
}

std::vector<SidebarRow> contents_rows(const std::vector<qr::read::names::DocumentBookmark>& entries,
                                      const std::function<std::uint32_t(std::uint32_t)>& page_of) {
    std::vector<SidebarRow> rows;
    rows.reserve(entries.size());
    for (const qr::read::names::DocumentBookmark& e : entries) {
        SidebarRow& r = rows.emplace_back();
        r.label = e.name;
        // Without a position the row keeps offset 0 and resolved false, so it cannot be clicked
        // and select_at never marks it.
        if (e.has_position()) {
            r.offset = e.offset;
            r.detail = fmt::format("Page {}", page_of(e.offset));
            r.resolved = true;
        } else {
            r.detail = UNRESOLVED;
            r.hover = UNRESOLVED_HOVER;
        }
    }
    return rows;
}

std::string recent_label(const std::filesystem::path& path) {
    // The last component, "." steps left out; none when the path ends at a root, a
    // separator or "..".
    std::filesystem::path last;
    bool ends_in_name = false;
    for (const auto& part : path) {
        if (part == ".") continue;
        last = part;
        // Each component overwrites the verdict, so only the last one other than "." counts:
        // "/a/b.txt" ends in "b.txt", while "/a/" ends in an empty component and "a/.." in "..",
        // and both show the whole path.
        ends_in_name = !part.empty() && part != ".." && part != path.root_name() && part != path.root_directory();
    }
    const std::filesystem::path& shown = ends_in_name ? last : path;
    return sys::utf8::sanitize(shown.native());
}

std::vector<SidebarRow> recent_rows(
    const std::vector<std::filesystem::path>& recent,
    const std::function<std::optional<ProbeOutcome>(const std::filesystem::path&)>& probe,
    const std::function<std::string(std::uint64_t)>& size_text) {
    std::vector<SidebarRow> rows;
    rows.reserve(recent.size());
    for (const std::filesystem::path& p : recent) {
        SidebarRow& r = rows.emplace_back();
        r.label = recent_label(p);
        const std::string folder = sys::utf8::sanitize(p.parent_path().native());
        r.hover = sys::utf8::sanitize(p.native());
        // A path not yet probed stays clickable; only a probe that found no regular file makes the
        // row unresolved.
        r.resolved = true;
        const std::optional<ProbeOutcome> found = probe(p);
        if (!found) {
            r.detail = folder;
        } else if (!found->file) {
            r.detail = "Introuvable";
            r.resolved = false;
        } else {
            r.detail = fmt::format("{} · {}", size_text(found->size), folder);
        }
    }
    return rows;
}

void select_at(std::vector<SidebarRow>& rows, std::uint32_t reading) {
    SidebarRow* best = nullptr;
    for (SidebarRow& r : rows) {
        r.selected = false;
        // Using >= rather than > lets a later row with the same offset win: offsets 10, 40, 40, 90
        // with reading 50 select the third row. With no resolved row at or before reading, none is
        // selected.
        if (r.resolved && r.offset <= reading && (best == nullptr || r.offset >= best->offset)) best = &r;
    }
    if (best != nullptr) best->selected = true;
}

}  // namespace sidebar
