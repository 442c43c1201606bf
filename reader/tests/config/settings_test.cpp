/*
 * Checks the Settings records without files or windows. Document entries are found by path
 * components, size and time, and a hit or a new entry moves to the front. Tests cover entries for
 * rewritten files, pruning to five hundred entries while keeping every entry with bookmarks, and
 * bookmark order by offset. They also check the key set, path set and recent-list comparisons, and
 * face names matched without regard to ASCII case.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using config::Bookmark;
using config::DocEntry;
using config::DocumentKey;
using config::Settings;

// Default size and time, so keys built from paths alone differ only by path.
DocumentKey key(const std::string& path, std::uint64_t size = 100, std::uint64_t time = 5) {
    return DocumentKey{path, size, time};
}

// The entries' paths in list order, front first.
std::vector<std::string> paths_of(const Settings& s) {
    std::vector<std::string> out;
    for (const DocEntry& e : s.documents) out.push_back(e.path.native());
    return out;
}

TEST(SettingsRecords, DocumentEntriesAreFoundByPathComponentsSizeAndTime) {
    Settings s;
    // Each new entry goes in front, so b's entry comes before a's.
    s.document_entry(key("C:\\Docs\\a.pdb")).last = 7;
    s.document_entry(key("/home/u/b.pdb")).last = 8;
    EXPECT_EQ(paths_of(s), (std::vector<std::string>{"/home/u/b.pdb", "C:\\Docs\\a.pdb"}));

    // Equal paths find the entry and bring it to the front.
    for (const char* same : {"c:/Docs//a.pdb", "C:\\Docs\\.\\a.pdb", "C:\\Docs\\a.pdb"}) {
        DocEntry& e = s.document_entry(key(same));
        EXPECT_EQ(e.last, 7u) << same;
        EXPECT_EQ(s.documents.size(), 2u) << same;
        // Matching the entry already in front changes nothing.
        EXPECT_EQ(paths_of(s), (std::vector<std::string>{"C:\\Docs\\a.pdb", "/home/u/b.pdb"})) << same;
    }
    // A doubled slash and a trailing slash also match.
    EXPECT_EQ(s.document_entry(key("/home/u//b.pdb/")).last, 8u);
    EXPECT_EQ(s.documents.size(), 2u);

    // Another case, or a POSIX backslash, is another path: a new entry in front.
    for (const char* other : {"C:\\docs\\a.pdb", "/home/u\\b.pdb"}) {
        EXPECT_FALSE(s.document_entry(key(other)).last) << other;
        EXPECT_EQ(s.documents.front().path, other);
    }
    EXPECT_EQ(s.documents.size(), 4u);
}

TEST(SettingsRecords, ARewrittenFileGetsANewEntryAndTheOldOneKeepsItsBookmarks) {
    Settings s;
    // Same path with size 120 instead of 100: a new entry in front, and the old one, pushed to
    // third, keeps its bookmark.
    DocEntry& old = s.document_entry(key("/d/a.pdb", 100, 5));
    old.insert_bookmark(Bookmark{"here", 1, 40});
    s.document_entry(key("/d/b.pdb"));
    DocEntry& fresh = s.document_entry(key("/d/a.pdb", 120, 5));
    EXPECT_TRUE(fresh.bookmarks.empty());
    EXPECT_EQ(fresh.size, 120u);
    ASSERT_EQ(s.documents.size(), 3u);
    EXPECT_EQ(s.documents[2].size, 100u);
    EXPECT_EQ(s.documents[2].bookmarks.size(), 1u);
    // Another time is another file too.
    s.document_entry(key("/d/a.pdb", 120, 6));
    EXPECT_EQ(s.documents.size(), 4u);
}

TEST(SettingsRecords, PruningKeepsFiveHundredEntriesAndEveryEntryWithBookmarks) {
    Settings s;
    // 600 entries, and only index 549 has a bookmark.
    for (int i = 0; i < 600; ++i) {
        DocEntry e;
        e.path = "/d/" + std::to_string(i);
        if (i == 549) e.bookmarks.push_back(Bookmark{"kept", 1, 1});
        s.documents.push_back(std::move(e));
    }
    // The first 500 stay (0 to 499); 549 is kept after them for its bookmark, giving 501.
    s.prune_documents();
    ASSERT_EQ(s.documents.size(), 501u);
    EXPECT_EQ(s.documents[499].path, "/d/499");
    EXPECT_EQ(s.documents[500].path, "/d/549");

    // A new entry goes in front, and the one pushed to position 500 without bookmarks goes.
    s.document_entry(key("/d/new"));
    ASSERT_EQ(s.documents.size(), 501u);
    EXPECT_EQ(s.documents[0].path, "/d/new");
    EXPECT_EQ(s.documents[499].path, "/d/498");
    EXPECT_EQ(s.documents[500].path, "/d/549");
}

TEST(SettingsRecords, BookmarksStayByOffsetInTheOrderAdded) {
    DocEntry e;
    int n = 0;
    // Offsets 40, 10, 40, 20 give labels 1 (10), 3 (20), 0 and 2 (both 40, in the order added).
    for (std::uint32_t offset : {40u, 10u, 40u, 20u}) e.insert_bookmark(Bookmark{std::to_string(n++), 1, offset});
    std::vector<std::string> labels;
    for (const Bookmark& b : e.bookmarks) labels.push_back(b.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "3", "0", "2"}));
}

TEST(SettingsRecords, KeySetsAndRecentListsCompareByComponents) {
    config::DocKeySet set;
    // insert returns whether the key was new. A changed size (101) or time (6) makes a new key, so
    // there are three.
    EXPECT_TRUE(set.insert(key("C:\\Docs\\a.pdb")));
    EXPECT_FALSE(set.insert(key("c:/Docs//a.pdb")));
    EXPECT_TRUE(set.insert(key("C:\\Docs\\a.pdb", 101)));
    EXPECT_TRUE(set.insert(key("C:\\Docs\\a.pdb", 100, 6)));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(key("C:/Docs/./a.pdb")));
    EXPECT_FALSE(set.contains(key("C:\\docs\\a.pdb")));
    // A few keys are compared one by one, more are hashed: both find the same.
    for (int i = 0; i < 10; ++i) set.insert(key("/more/" + std::to_string(i) + ".pdb"));
    EXPECT_FALSE(set.insert(key("c:/Docs//a.pdb")));
    EXPECT_TRUE(set.contains(key("C:/Docs/./a.pdb")));
    EXPECT_TRUE(set.contains(key("/more//./9.pdb")));
    EXPECT_FALSE(set.contains(key("C:\\docs\\a.pdb")));
    EXPECT_FALSE(set.contains(key("/more/9.pdb", 101)));

    config::PathSet paths;
    EXPECT_FALSE(paths.insert_owned("/a/b"));
    EXPECT_TRUE(paths.insert_owned("/a//b/"));
    EXPECT_TRUE(paths.contains("/a/./b"));
    EXPECT_FALSE(paths.contains("/a/B"));

    const std::vector<std::filesystem::path> recent = {"C:\\x.pdb", "/y.pdb"};
    EXPECT_TRUE(config::contains_path("c:/x.pdb", recent));
    EXPECT_FALSE(config::contains_path("C:\\X.pdb", recent));
    // Lists compare by length and order, with each pair of paths compared by components.
    EXPECT_TRUE(config::same_recent(recent, {"c:/x.pdb", "//y.pdb"}));
    EXPECT_FALSE(config::same_recent(recent, {"/y.pdb", "C:\\x.pdb"}));
    EXPECT_FALSE(config::same_recent(recent, {"C:\\x.pdb"}));
}

TEST(SettingsRecords, KnownFacesAreFoundWithoutRegardToAsciiCase) {
    // The known spelling is returned; only ASCII case is ignored, so a trailing space or an empty
    // name finds nothing.
    EXPECT_EQ(config::known_face("consolas"), "Consolas");
    EXPECT_EQ(config::known_face("COMIC SANS MS"), "Comic Sans MS");
    EXPECT_EQ(config::known_face("Times New Roman"), "Times New Roman");
    EXPECT_FALSE(config::known_face("Wingdings"));
    EXPECT_FALSE(config::known_face("Consolas "));
    EXPECT_FALSE(config::known_face(""));
}

}  // namespace
