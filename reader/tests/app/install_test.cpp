// Installing an opened document: the reading position restored or not, where the new document
// starts whatever the shown one was scrolled to, the recent files kept once per document, and
// the window's title.
#include "app/app.h"
#include "nav/paths.h"

#include "support/app_fixture.h"
#include "support/long_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <variant>

namespace {

using fixtures::AppFixture;

app::App& window(AppFixture& f) {
    app::App& a = f.make_with(std::nullopt);
    a.opening.synchronous = true;
    return a;
}

ui::FrameOutput open(AppFixture& f, const std::filesystem::path& path, bool restore) {
    return f.h.frame({}, [&](ui::Context& ctx) { f.app->open_document(ctx, path, restore); });
}

std::optional<std::string> title_sent(const ui::FrameOutput& out) {
    std::optional<std::string> title;
    for (const auto& c : out.commands)
        if (const auto* t = std::get_if<ui::vc::Title>(&c)) title = t->title;
    return title;
}

TEST(InstallDocument, RestoresTheSavedPositionOnlyWhenAsked) {
    struct Case {
        const char* what;
        std::filesystem::path document;
        std::uint32_t saved;
        bool restore;
        std::uint32_t start_page;
        std::uint32_t page;
        bool anchored;  // the saved offset is the view's scroll target
    };
    const Case cases[] = {
        {"restored", fixtures::rich_document(), 0, true, 0, 2, true},
        {"not asked: the start page", fixtures::rich_document(), 0, false, 1, 1, false},
        {"past the last page: the last page", fixtures::rich_document(), 1'000'000, true, 0, 2, true},
        {"on a page that does not decode: that page, no target", QR_BAD_PAGE_DOCUMENT, 150, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::App& a = window(f);
        const std::filesystem::path path = f.document(c.document);
        open(f, path, false);
        ASSERT_NE(a.document.loaded(), nullptr);
        const std::uint32_t saved = c.saved != 0 ? c.saved : a.document.loaded()->page_start(2) + 4;
        const config::DocumentKey key = *a.document.loaded()->key;
        a.close_document(f.h.ctx);
        a.settings.settings.document_entry(key).last = saved;
        a.opening.start_page = c.start_page;
        open(f, path, c.restore);
        loading::OpenDocument* o = a.document.loaded();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->current_page, c.page);
        const pageview::ReadyView* ready = o->current_ready();
        EXPECT_EQ(ready != nullptr && ready->pending_anchor == pageview::ScrollAnchor::text(saved), c.anchored);
        if (!c.anchored && c.restore) {
            EXPECT_NE(o->current_view().failed(), nullptr);
        }
    }
}

// Two pages of 300 paragraphs, each far taller than the window.
std::filesystem::path two_long_pages(AppFixture& f, const std::string& name) {
    const testsupport::Bytes bytes = testsupport::long_page_document(600, 2);
    return f.dir.write(name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Where the page area stood after the first frame of the shown document, as its log line says.
std::optional<float> first_frame_offset(AppFixture& f) {
    for (int i = 0; i < 4; ++i) {
        const loading::OpenDocument* o = f.app->document.loaded();
        const pageview::ReadyView* ready = o != nullptr ? o->current_ready() : nullptr;
        if (ready != nullptr && ready->frame_count == 1) return ready->scroll_offset;
        if (ready != nullptr && ready->frame_count > 1) return std::nullopt;
        f.frame();
    }
    return std::nullopt;
}

// The ways a user opens another document; each reads its reading position.
struct Route {
    const char* what;
    std::function<void(AppFixture&, const std::filesystem::path&)> open;
};

const Route ROUTES[] = {
    {"the file chooser (Ctrl+O)",
     [](AppFixture& f, const std::filesystem::path& p) {
         f.app->opening.start_page = 0;
         open(f, p, true);
     }},
    {"the file chooser after Ctrl+W",
     [](AppFixture& f, const std::filesystem::path& p) {
         f.app->close_document(f.h.ctx);
         f.frame();
         f.app->opening.start_page = 0;
         open(f, p, true);
     }},
    {"a recent file",
     [](AppFixture& f, const std::filesystem::path& p) {
         // Listed as a settings file from an earlier session lists it.
         auto& recent = f.app->settings.settings.recent;
         recent.insert(recent.begin() + 1, p);
         f.h.frame({}, [&](ui::Context& ctx) { f.app->open_recent(ctx, 1); });
     }},
    {"a file dropped on the window",
     [](AppFixture& f, const std::filesystem::path& p) {
         f.h.dropped = {p.native()};
         f.frame();
     }},
};

TEST(InstallDocument, StartsWhereItsOpeningSaysNotWhereTheShownOneWasScrolled) {
    // A reading position of an earlier session, in the middle of the first page.
    static constexpr std::uint32_t SAVED = 8000;
    const auto save_position = [](AppFixture& f, const std::filesystem::path& p) {
        f.app->settings.settings.document_entry(*config::document_key(p)).last = SAVED;
    };
    // Where that position puts the page in a window that showed nothing before.
    float saved_offset = 0;
    {
        AppFixture f;
        window(f);
        const std::filesystem::path b = two_long_pages(f, "b.pdb");
        save_position(f, b);
        ROUTES[0].open(f, b);
        const std::optional<float> offset = first_frame_offset(f);
        ASSERT_TRUE(offset);
        saved_offset = *offset;
        ASSERT_GT(saved_offset, 1000) << "the saved position is far down the page";
    }

    struct Case {
        const Route& route;
        bool saved;          // the new document has a reading position
        std::uint32_t page;  // the page the shown one is scrolled on and the new one opens at
    };
    std::vector<Case> cases;
    for (const Route& r : ROUTES)
        for (const bool saved : {false, true}) cases.push_back({r, saved, 0});
    // The page asked for (as --page asks it), the shown document scrolled on that page too.
    const Route asked{"its second page asked for", [](AppFixture& f, const std::filesystem::path& p) {
                          f.app->opening.start_page = 1;
                          open(f, p, false);
                      }};
    cases.push_back({asked, false, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route.what) + (c.saved ? ", with a reading position" : ", never read"));
        AppFixture f;
        app::App& a = window(f);
        const std::filesystem::path shown = two_long_pages(f, "a.pdb");
        const std::filesystem::path next = two_long_pages(f, "b.pdb");
        if (c.saved) save_position(f, next);
        a.opening.start_page = c.page;
        open(f, shown, false);
        f.frame();
        for (int i = 0; i < 3; ++i)
            f.frame({ui::ev::PointerMoved{{500, 400}}, ui::ev::MouseWheel{{0, -4}, ui::WheelUnit::Line, {}}});
        f.frame();
        const float scrolled = a.document.loaded()->current_ready()->scroll_offset;
        ASSERT_GT(scrolled, 100) << "the shown document scrolled";
        ASSERT_NE(scrolled, saved_offset);

        c.route.open(f, next);
        ASSERT_NE(a.document.loaded(), nullptr);
        ASSERT_EQ(a.document.loaded()->path, next);
        EXPECT_EQ(a.document.loaded()->current_page, c.page);
        const std::optional<float> offset = first_frame_offset(f);
        ASSERT_TRUE(offset) << "a first frame";
        EXPECT_FLOAT_EQ(*offset, c.saved ? saved_offset : 0.0f);
    }
}

TEST(InstallDocument, RecentFilesHoldEachDocumentOnceNewestFirst) {
    AppFixture f;
    app::App& a = window(f);
    const std::filesystem::path doc = f.document(fixtures::rich_document(), "Book.pdb");
    std::filesystem::create_directory(f.dir.path / "sub");
    std::vector<std::filesystem::path>& recent = a.settings.settings.recent;
    // Ten others, one of them this document with other letter case. Letter case tells names apart
    // here, so the other spelling is this document only because it reaches the same file, as on a
    // file system that folds case.
    for (int i = 0; i < 9; ++i) recent.push_back(f.dir.path / ("old" + std::to_string(i) + ".pdb"));
    std::filesystem::create_hard_link(doc, f.dir.path / "BOOK.PDB");
    recent.insert(recent.begin() + 4, f.dir.path / "BOOK.PDB");
    ASSERT_EQ(recent.size(), 10u);

    open(f, f.dir.path / "sub" / ".." / "." / "Book.pdb", true);
    ASSERT_NE(a.document.loaded(), nullptr);
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front(), doc) << "absolute, \".\" and \"..\" resolved";
    EXPECT_EQ(std::count_if(recent.begin(), recent.end(),
                            [&](const auto& p) { return nav::same_path(p, doc); }),
              1);
    EXPECT_EQ(recent.back(), f.dir.path / "old8.pdb") << "room came from the other case, not the oldest";

    // An eleventh document pushes the oldest out.
    const std::filesystem::path other = f.document(fixtures::rich_document(), "Other.pdb");
    open(f, other, true);
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], other);
    EXPECT_EQ(recent[1], doc);
    EXPECT_EQ(recent.back(), f.dir.path / "old7.pdb");

    // Opened again by a relative path: moved to the front, not added.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(f.dir.path / "sub");
    open(f, "../Book.pdb", true);
    std::filesystem::current_path(here);
    EXPECT_EQ(recent[0], doc);
    EXPECT_EQ(recent[1], other);
    EXPECT_EQ(recent.size(), 10u);

    // A file of its own whose name differs only in letter case is another document.
    const std::filesystem::path lower = f.document(fixtures::rich_document(), "book.pdb");
    open(f, lower, true);
    EXPECT_EQ(recent[0], lower);
    EXPECT_EQ(recent[1], doc);
    EXPECT_EQ(recent[2], other);
}

TEST(InstallDocument, WindowTitles) {
    AppFixture f;
    window(f);
    const std::filesystem::path doc = f.document(fixtures::rich_document());
    EXPECT_EQ(title_sent(open(f, doc, true)), "Quorvin test document — Quorvin Reader 0.1.18");
    EXPECT_EQ(title_sent(open(f, f.dir.path / "missing.pdb", true)), "Quorvin Reader 0.1.18");
    EXPECT_NE(f.app->document.failed(), nullptr);
    EXPECT_EQ(f.app->settings.settings.recent.size(), 1u) << "a failed opening is not a recent file";
}

}  // namespace
