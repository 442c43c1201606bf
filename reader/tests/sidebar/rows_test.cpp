// The rows of the side panel's tabs: bookmark dates and pages, recent files with what their
// probes found, and which row is the current one.
#include "sidebar/rows.h"

#include <gtest/gtest.h>

namespace {

using sidebar::ProbeOutcome;
using sidebar::SidebarRow;
namespace fs = std::filesystem;

// Offsets map to pages through page_of, and each creation time in seconds shows as its UTC day,
// DD/MM/YYYY, after the page and " · ". The last two marks are one second apart across midnight,
// so 1'703'548'799 reads 25/12/2023 and 1'703'548'800 reads 26/12/2023.
TEST(SidebarRows, BookmarksCarryTheirPageAndUtcDay) {
    const std::vector<config::Bookmark> marks{
        {"Début", 0, 0}, {"Noël", 1'703'548'799, 120}, {"Lendemain", 1'703'548'800, 500}};
    // Offset 0 gives page 1, 120 gives page 2 and 500 gives page 3.
    const auto page_of = [](std::uint32_t offset) { return offset < 100 ? 1u : offset < 400 ? 2u : 3u; };
    const std::vector<SidebarRow> rows = sidebar::bookmark_rows(marks, page_of);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].detail, "Page 1 · 01/01/1970");
    EXPECT_EQ(rows[1].detail, "Page 2 · 25/12/2023");  // the last second of the day, UTC
    EXPECT_EQ(rows[2].detail, "Page 3 · 26/12/2023");
    for (const SidebarRow& r : rows) {
        EXPECT_EQ(r.kind, SidebarRow::BOOKMARK);
        EXPECT_TRUE(r.resolved);
    }
    EXPECT_EQ(rows[1].label, "Noël");
    EXPECT_EQ(rows[1].created, 1'703'548'799u);
    EXPECT_EQ(rows[1].offset, 120u);
}

// A regular file's detail is its formatted size, then its folder. A missing one reads Introuvable
// and is unresolved. A path the probe returns nothing for shows only its folder and stays
// resolved. The 0xFF byte, not valid UTF-8, becomes U+FFFD in the label.
TEST(SidebarRows, RecentFilesShowWhatTheProbeFound) {
    const std::vector<fs::path> recent{"/livres/a.pdb", "/livres/absent.pdb", "/neuf/b.prc", "/", "/x/bad\xFF.pdb",
                                       "/livres/.", "/livres/.."};
    const auto probe = [](const fs::path& p) -> std::optional<ProbeOutcome> {
        if (p == "/livres/a.pdb") return ProbeOutcome::regular(2048);
        if (p == "/livres/absent.pdb") return ProbeOutcome::missing();
        return std::nullopt;
    };
    const auto size = [](std::uint64_t n) { return std::to_string(n) + " o"; };
    const std::vector<SidebarRow> rows = sidebar::recent_rows(recent, probe, size);
    ASSERT_EQ(rows.size(), 7u);
    struct Expect {
        const char* label;
        const char* detail;
        bool resolved;
    };
    const Expect expected[] = {{"a.pdb", "2048 o · /livres", true},
                               {"absent.pdb", "Introuvable", false},
                               {"b.prc", "/neuf", true},
                               {"/", "/", true},
                               {"bad\uFFFD.pdb", "/x", true},
                               // As the menu labels them: never "." or "..".
                               {"livres", "/livres", true},
                               {"/livres/..", "/livres", true}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].label, expected[i].label);
        EXPECT_EQ(rows[i].detail, expected[i].detail);
        EXPECT_EQ(rows[i].resolved, expected[i].resolved);
        EXPECT_EQ(rows[i].kind, 0u);
    }
    // The hover text is the full path as given.
    EXPECT_EQ(rows[0].hover, "/livres/a.pdb");
}

// One label for the menu item and the row of a recent file.
TEST(SidebarRows, RecentLabels) {
    struct Case {
        const char* path;
        const char* label;
    };
    // A trailing "." gives the folder's name. "/", a trailing slash and a trailing ".." keep the
    // whole path, and the empty path stays empty.
    const Case cases[] = {
        {"/home/léa/livre.pdb", "livre.pdb"}, {"livre.pdb", "livre.pdb"}, {"/home/léa/./livre.pdb", "livre.pdb"},
        {"/home/léa/.", "léa"},               {"/", "/"},                 {"/home/léa/", "/home/léa/"},
        {"/home/léa/..", "/home/léa/.."},     {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sidebar::recent_label(c.path), c.label) << c.path;
}

// Among resolved rows at or below the reading, the one with the greatest offset is selected, and
// the later row wins a tie. Reading 49 picks row 4 (offset 30) over row 0 (10), and reading 50
// picks row 2 over row 1. Reading 1000 still picks row 2, as row 3 at 80 is unresolved, and
// reading 5 selects none.
TEST(SidebarRows, TheCurrentRowIsTheLaterOfEqualTargetsAtOrBeforeTheReading) {
    std::vector<SidebarRow> rows(5);
    const std::uint32_t offsets[] = {10, 50, 50, 80, 30};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].offset = offsets[i];
        rows[i].resolved = i != 3;
    }
    struct Case {
        std::uint32_t reading;
        int selected;  // -1: none
    };
    for (const Case c : {Case{5, -1}, Case{10, 0}, Case{49, 4}, Case{50, 2}, Case{1000, 2}}) {
        sidebar::select_at(rows, c.reading);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].selected, static_cast<int>(i) == c.selected) << c.reading << " row " << i;
    }
}

}  // namespace
