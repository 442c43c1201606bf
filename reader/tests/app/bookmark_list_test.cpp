// The shown document's bookmark list: which entry it comes from, removing from it, the last
// bookmark a document takes, and paths that cannot hold bookmarks.
#include "app/app.h"

#include "support/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using fixtures::AppFixture;
namespace fs = std::filesystem;

// Opens the file in one frame of a window started without a document; synchronous opening lets the
// loaded check right after that frame hold.
app::App& open_copy(AppFixture& f, const fs::path& path) {
    app::App& a = f.make_with(std::nullopt);
    a.opening.synchronous = true;
    f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, path, false); });
    EXPECT_NE(a.document.loaded(), nullptr);
    return a;
}

// Keeps only the labels, so checks compare names and order alone.
std::vector<std::string> labels(const std::vector<config::Bookmark>& list) {
    std::vector<std::string> out;
    for (const config::Bookmark& b : list) out.push_back(b.label);
    return out;
}

TEST(BookmarkList, RemovalKeepsTheOrderAndIgnoresIndexesPastTheEnd) {
    AppFixture f;
    app::App& a = open_copy(f, f.document(fixtures::rich_document()));
    // All three share offset 5, so only the labels tell them apart.
    for (const char* l : {"a", "b", "c"}) a.add_bookmark(5, std::string(l));
    ASSERT_EQ(labels(a.document_bookmarks()), (std::vector<std::string>{"a", "b", "c"}));

    // Cleared so that only what the removal sets is read afterwards.
    a.settings.save_deadline.reset();
    a.settings.changed_documents = {};
    a.remove_document_bookmark(1);
    EXPECT_EQ(labels(a.document_bookmarks()), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(a.settings.save_deadline);

    a.settings.save_deadline.reset();
    a.settings.changed_documents = {};
    // Index 2 is the first past the end of the two left; 1000 and SIZE_MAX must be ignored too.
    for (std::size_t past : {std::size_t{2}, std::size_t{1000}, SIZE_MAX}) a.remove_document_bookmark(past);
    EXPECT_EQ(labels(a.document_bookmarks()), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(a.settings.save_deadline) << "nothing removed, nothing to save";
    // An ignored removal still records the document's key as changed, yet schedules no save.
    EXPECT_TRUE(a.settings.changed_documents.contains(*a.document.loaded()->key));

    std::vector<config::Bookmark> list{{"x", 1, 1}, {"y", 2, 2}};
    EXPECT_EQ(app::remove_bookmark(list, 0), (config::Bookmark{"x", 1, 1}));
    EXPECT_EQ(list, (std::vector<config::Bookmark>{{"y", 2, 2}}));
}

TEST(BookmarkList, TheThousandthIsTakenTheNextRefused) {
    AppFixture f;
    app::App& a = open_copy(f, f.document(fixtures::rich_document()));
    config::DocEntry& entry = a.settings.settings.document_entry(*a.document.loaded()->key);
    // Fills the entry directly to one below the cap, so the next add takes the last slot.
    for (std::uint32_t i = 0; i + 1 < config::MAX_BOOKMARKS_PER_DOCUMENT; ++i) entry.bookmarks.push_back({"b", i, i});
    a.add_bookmark(7, std::string("last"));
    EXPECT_EQ(a.notice, "signet ajouté : last");
    EXPECT_EQ(a.document_bookmarks().size(), config::MAX_BOOKMARKS_PER_DOCUMENT);
    a.add_bookmark(7, std::string("one more"));
    EXPECT_EQ(a.notice, "signet non ajouté : 1000 signets au plus");
    EXPECT_EQ(a.document_bookmarks().size(), config::MAX_BOOKMARKS_PER_DOCUMENT);
}

TEST(BookmarkList, ARewrittenFileStartsANewEntry) {
    AppFixture f;
    const fs::path path = f.document(fixtures::rich_document());
    app::App& a = open_copy(f, path);
    a.add_bookmark(5, std::string("before"));
    // Adding ten seconds to the write time makes the reopened path start a settings entry of its
    // own.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, path, false); });
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_TRUE(a.document_bookmarks().empty());
    a.add_bookmark(5, std::string("after"));
    EXPECT_EQ(labels(a.document_bookmarks()), (std::vector<std::string>{"after"}));
    std::size_t entries_with_before = 0;
    // The old entry survives alone: its bookmark was neither dropped nor copied across.
    for (const config::DocEntry& e : a.settings.settings.documents)
        entries_with_before += labels(e.bookmarks) == std::vector<std::string>{"before"};
    EXPECT_EQ(entries_with_before, 1u) << "the old entry stays";
}

TEST(BookmarkList, NoneWithoutAKeyOrOnAPathNotInUtf8) {
    AppFixture f;
    // The name holds a byte that is not valid UTF-8: the document opens, but bookmarks are
    // refused.
    app::App& a = open_copy(f, f.document(fixtures::rich_document(), "livre\xFF.pdb"));
    a.add_bookmark(5, std::string("x"));
    EXPECT_EQ(a.notice, "signets impossibles : le chemin de ce document n’est pas en UTF-8");
    EXPECT_TRUE(a.document_bookmarks().empty());

    // Without a key, removal marks nothing changed, unlike the ignored removal with a key above.
    a.document.loaded()->key.reset();
    EXPECT_TRUE(a.document_bookmarks().empty());
    a.remove_document_bookmark(0);
    EXPECT_TRUE(a.settings.changed_documents.empty());
}

TEST(BookmarkList, ADocumentWithoutPagesIsNamedByItsFirstPage) {
    AppFixture f;
    app::App& a = open_copy(f, f.document(fs::path(QR_RICH_DOCUMENT).parent_path() / "nopages.pdb"));
    ASSERT_EQ(a.document.loaded()->page_count, 0u);
    // With no label at offset 0 the bookmark is named after page 1, though there are no pages.
    a.add_bookmark(0, std::nullopt);
    EXPECT_EQ(labels(a.document_bookmarks()), (std::vector<std::string>{"Page 1"}));
}

}  // namespace
