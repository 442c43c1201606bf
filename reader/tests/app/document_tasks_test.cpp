// What the window does with the shown document for now: bookmarks, the reading
// position in the settings, closing it, its text size, copying the page's text, and
// links, not followed yet.
#include "app/app.h"

#include "app/format_size.h"
#include "config/settings_file.h"
#include "export/export.h"
#include "support/app_fixture.h"
#include "support/held_loader.h"
#include "support/log_capture.h"
#include "sys/clock.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;

struct FixedTime : sys::ClockSource {
    std::chrono::nanoseconds now{std::chrono::seconds(1'700'000'000)};
    std::chrono::nanoseconds realtime() override { return now; }
    std::chrono::nanoseconds monotonic() override { return now; }
};

// The App of the rich document, with its own settings file.
app::App& open_rich(AppFixture& f) {
    app::App& a = f.make_with(fixtures::rich_document());
    EXPECT_NE(a.document.loaded(), nullptr);
    return a;
}

const config::DocEntry& entry_of(const app::App& a) {
    const auto& key = *a.document.loaded()->key;
    for (const auto& e : a.settings.settings.documents)
        if (e.belongs_to({key.path.native(), key.size, key.time})) return e;
    throw std::logic_error("no entry");
}

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) sys::utf8::next(text, pos);
    return n;
}

TEST(Bookmarks, AddedInOffsetOrderWithUniqueTimes) {
    FixedTime t;
    sys::ScopedClock fixed(t);
    AppFixture f;
    app::App& a = open_rich(f);
    a.settings.save_deadline.reset();
    a.settings.settings.tab = config::SidebarTab::Recents;

    a.add_bookmark(40, std::string("forty"));
    a.add_bookmark(10, std::string("ten"));
    a.add_bookmark(40, std::string("forty again"));
    EXPECT_EQ(a.notice, "signet ajouté : forty again");
    const auto& marks = entry_of(a).bookmarks;
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].label, "ten");
    EXPECT_EQ(marks[1].label, "forty");
    EXPECT_EQ(marks[2].label, "forty again");
    // Two at one offset in the same second are told apart by their times.
    EXPECT_EQ(marks[1].created, 1'700'000'000u);
    EXPECT_EQ(marks[2].created, 1'700'000'001u);
    EXPECT_TRUE(a.settings.changed_documents.contains(*a.document.loaded()->key));
    EXPECT_EQ(a.settings.settings.tab, config::SidebarTab::Signets);
    EXPECT_TRUE(a.settings.save_deadline);
}

TEST(Bookmarks, LabelsWithoutTextAndTooLong) {
    AppFixture f;
    app::App& a = open_rich(f);
    a.document.loaded()->current_page = 1;
    a.add_bookmark(3, std::nullopt);
    a.add_bookmark(4, std::string());
    std::string exact;
    for (int i = 0; i < 200; ++i) exact += "é";
    a.add_bookmark(5, exact);
    a.add_bookmark(6, exact + "x");
    a.add_bookmark(1'000'000, std::nullopt);  // past the page's text: no excerpt
    const auto& marks = entry_of(a).bookmarks;
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[0].label, "The second page.");
    EXPECT_EQ(marks[1].label, "Page 2");
    EXPECT_EQ(marks[4].label, "Page 2");
    EXPECT_EQ(marks[2].label, exact);
    EXPECT_EQ(characters(marks[3].label), app::MAX_BOOKMARK_LABEL);
    EXPECT_TRUE(marks[3].label.ends_with("éé…"));
}

// A label as long as a whole page must not push other documents out of the settings file.
TEST(Bookmarks, AGiantLabelKeepsTheOtherDocumentsBookmarksInTheFile) {
    AppFixture f;
    app::App& a = open_rich(f);
    a.add_bookmark(1, std::string("kept"));
    const auto first_key = *a.document.loaded()->key;
    a.open_document(f.h.ctx, f.document(fixtures::sample_document(), "other.pdb"), false);
    f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    a.add_bookmark(1, std::string(config::MAX_SETTINGS_BYTES + 1, 'a'));
    a.save_settings();
    const auto saved = config::load(f.settings_file());
    ASSERT_TRUE(saved.settings);
    std::size_t marks = 0;
    for (const auto& e : saved.settings->documents) {
        marks += e.bookmarks.size();
        if (e.belongs_to({first_key.path.native(), first_key.size, first_key.time})) {
            ASSERT_EQ(e.bookmarks.size(), 1u);
            EXPECT_EQ(e.bookmarks[0].label, "kept");
        }
    }
    EXPECT_EQ(marks, 2u);
}

TEST(Bookmarks, Refusals) {
    AppFixture f;
    app::App& a = open_rich(f);
    config::DocEntry& full = a.settings.settings.document_entry(*a.document.loaded()->key);
    for (std::uint32_t i = 0; i < config::MAX_BOOKMARKS_PER_DOCUMENT; ++i) full.bookmarks.push_back({"b", i, i});
    a.settings.save_deadline.reset();
    a.add_bookmark(0, std::string("one too many"));
    EXPECT_EQ(a.notice, "signet non ajouté : 1000 signets au plus");
    EXPECT_EQ(entry_of(a).bookmarks.size(), config::MAX_BOOKMARKS_PER_DOCUMENT);
    EXPECT_FALSE(a.settings.save_deadline);

    a.document.loaded()->key.reset();
    a.add_bookmark(0, std::string("x"));
    EXPECT_EQ(a.notice, "signet impossible : le fichier est introuvable");

    AppFixture none;
    app::App& empty = none.make({});
    empty.add_bookmark(0, std::string("x"));
    EXPECT_EQ(empty.notice, std::nullopt);
}

TEST(ReadingPosition, StoredOnceAndFollowsThePage) {
    AppFixture f;
    app::App& a = open_rich(f);
    EXPECT_TRUE(a.save_reading_position());
    EXPECT_EQ(entry_of(a).last, 0u);
    EXPECT_FALSE(a.save_reading_position());
    a.document.loaded()->current_page = 1;
    EXPECT_EQ(a.current_position()->offset, a.document.loaded()->page_start(1));
    EXPECT_TRUE(a.save_reading_position());
    EXPECT_EQ(entry_of(a).last, a.document.loaded()->page_start(1));

    a.document.loaded()->key.reset();
    EXPECT_FALSE(a.save_reading_position());
}

TEST(Closing, LeavesAnEmptyWindowFromAnyStateAndKeepsTheRest) {
    enum class From { Shown, Failed, Opening };
    for (const From from : {From::Shown, From::Failed, From::Opening}) {
        SCOPED_TRACE(static_cast<int>(from));
        AppFixture f;
        f.settle_openings = false;
        app::App& a = f.make_with(std::nullopt);
        auto gate = std::make_shared<fixtures::Gate>();
        const std::filesystem::path path = from == From::Shown    ? f.document(fixtures::rich_document())
                                           : from == From::Failed ? f.dir.path / "missing.pdb"
                                                                  : fixtures::stepped_document(f.dir.path, "livre.pdb");
        if (from == From::Opening) a.opening.hooks = fixtures::held_by(gate);
        f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, path, false); });
        if (from == From::Opening) {
            gate->wait_reached();
            f.frame();
            ASSERT_TRUE(f.h.ctx.access().find(ui::AccessRole::Window, "Ouverture"));
        } else {
            f.settle_opening();
        }
        ASSERT_EQ(a.document.loaded() != nullptr, from == From::Shown);
        ASSERT_EQ(a.document.failed() != nullptr, from == From::Failed);
        a.notice = "gardée";
        const auto recent = a.settings.settings.recent;
        const std::uint64_t generation = a.search.generation;
        a.settings.save_deadline.reset();

        std::optional<std::string> title;
        const ui::FrameOutput out = f.h.frame({}, [&](ui::Context& ctx) { a.close_document(ctx); });
        for (const auto& c : out.commands)
            if (const auto* t = std::get_if<ui::vc::Title>(&c)) title = t->title;
        EXPECT_TRUE(a.document.empty());
        EXPECT_FALSE(a.opening.pending);
        EXPECT_EQ(title, "Quorvin Reader 0.1.18");
        EXPECT_TRUE(a.settings.save_deadline);
        EXPECT_GT(a.search.generation, generation) << "the search is stopped";
        EXPECT_EQ(a.notice, "gardée");
        EXPECT_EQ(a.settings.settings.recent, recent);

        // Nothing of the closed state comes back in the next frames, not even a late result.
        gate->let_go();
        if (from == From::Opening) gate->wait_finished(1);
        f.frame();
        EXPECT_TRUE(a.document.empty());
        EXPECT_FALSE(f.h.ctx.access().find(ui::AccessRole::Window, "Ouverture"));
    }
}

TEST(TextSize, TheTextAtTheTopStaysThereOnlyOnAPageThatDecoded) {
    struct Case {
        const char* what;
        std::filesystem::path document;
        bool anchored;
    };
    const Case cases[] = {
        {"a decoded page", fixtures::rich_document(), true},
        {"a page that failed to decode", QR_BAD_PAGE_DOCUMENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::App& a = f.make_with(c.document);
        loading::OpenDocument* open = a.document.loaded();
        ASSERT_NE(open, nullptr);
        f.frame();
        pageview::ReadyView* ready = open->current_ready();
        ASSERT_EQ(ready != nullptr, c.anchored);
        if (ready != nullptr) ready->top_position = open->page_start(0) + 7;
        a.settings.save_deadline.reset();
        a.set_text_size({true, 5, 2});
        EXPECT_EQ(a.settings.text_size, (config::TextSize{true, 5, 2}));
        EXPECT_TRUE(a.settings.save_deadline) << "the size is saved either way";
        if (ready != nullptr) {
            EXPECT_EQ(ready->pending_anchor, pageview::ScrollAnchor::text(open->page_start(0) + 7));
        } else {
            EXPECT_NE(open->current_view().failed(), nullptr);
        }
    }
}

TEST(Copying, TheScreenIsTheWholePageUntilThePageViewPaints) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = open_rich(f);
    ui::FrameOutput out = f.h.frame({}, [&](ui::Context& ctx) { a.copy_screen(ctx, sys::monotonic_now()); });
    ASSERT_TRUE(out.copied_text);
    EXPECT_TRUE(out.copied_text->starts_with("Quorvin test document\nPlain text, bold, italic, a link"));
    EXPECT_NE(out.copied_text->find("[image]"), std::string::npos);
    EXPECT_NE(out.copied_text->find("A numbered item\n"), std::string::npos);
    EXPECT_NE(out.copied_text->find("After the table\n"), std::string::npos);
    EXPECT_EQ(out.copied_text->find("The second page"), std::string::npos);
    EXPECT_TRUE(a.notice->starts_with("texte de l’écran copié ("));
    EXPECT_TRUE(log.lines().back().starts_with("copy de l’écran: " + std::to_string(out.copied_text->size()) + " bytes in "));
}

TEST(Copying, BlankTextLeavesTheClipboardAlone) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = f.make({});
    ui::FrameOutput out = f.h.frame({}, [&](ui::Context& ctx) { a.copy_text(ctx, "de la page", " \n\u00a0\n", sys::monotonic_now()); });
    EXPECT_FALSE(out.copied_text);
    EXPECT_EQ(a.notice, "rien à copier");
    EXPECT_TRUE(log.lines().back().starts_with("copy de la page: 5 bytes in "));

    out = f.h.frame({}, [&](ui::Context& ctx) { a.copy_text(ctx, "de la page", std::string(1250, 'x'), sys::monotonic_now()); });
    EXPECT_EQ(out.copied_text, std::string(1250, 'x'));
    EXPECT_EQ(a.notice, "texte de la page copié (1,2 Ko)");
}

// Runs one command in a frame and returns what the frame put on the clipboard.
std::optional<std::string> run_copy(AppFixture& f, app::App& a, app::Command command) {
    return f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, command); }).copied_text;
}

TEST(Copying, ASelectionWithTextBeatsTheScreen) {
    AppFixture f;
    app::App& a = open_rich(f);
    loading::OpenDocument* open = a.document.loaded();
    pageview::ReadyView* ready = open->current_ready();
    ASSERT_NE(ready, nullptr);
    const std::uint32_t start = open->page_start(0);
    std::string whole;
    for (const auto& e : ready->page.elements) export_::element_text(whole, e);

    // Ends given in either order; the notice tells the selection apart.
    ready->selection = {true, start + 8, start};
    EXPECT_EQ(run_copy(f, a, app::Command::CopyScreen), "Quorvin ");
    EXPECT_EQ(a.notice, "texte de la sélection copié (8 o)");

    struct Case {
        const char* what;
        pageview::Selection selection;
    };
    // Each falls back on the screen, which before the first paint is the whole page.
    const Case cases[] = {
        {"equal ends", {true, start + 8, start + 8}},
        {"an inactive selection", {false, start, start + 8}},
        {"a selection past the page's text", {true, 4'000'000'000u, 4'000'000'010u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready->selection = c.selection;
        EXPECT_EQ(run_copy(f, a, app::Command::CopyScreen), whole);
        EXPECT_TRUE(a.notice->starts_with("texte de l’écran copié ("));
    }
}

TEST(Copying, TheScreenIsWhatTheLastFramePainted) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = open_rich(f);
    pageview::ReadyView* ready = a.document.loaded()->current_ready();
    ASSERT_NE(ready, nullptr);
    ASSERT_GE(ready->page.elements.size(), 3u);
    ready->frame_count = 1;
    ready->visible_elements = {1, 3};
    std::string painted;
    export_::element_text(painted, ready->page.elements[1]);
    export_::element_text(painted, ready->page.elements[2]);
    EXPECT_EQ(run_copy(f, a, app::Command::CopyScreen), painted);

    // A range that does not fit the page copies nothing, and says so.
    for (std::pair<std::uint64_t, std::uint64_t> range : {std::pair<std::uint64_t, std::uint64_t>{2, 1}, {0, 10'000}}) {
        ready->visible_elements = range;
        a.notice.reset();
        EXPECT_FALSE(run_copy(f, a, app::Command::CopyScreen));
        EXPECT_EQ(a.notice, "rien à copier");
        EXPECT_TRUE(log.lines().back().starts_with("copy de l’écran: 0 bytes in "));
    }
    // The page copy ignores what was painted.
    std::string whole;
    for (const auto& e : ready->page.elements) export_::element_text(whole, e);
    EXPECT_EQ(run_copy(f, a, app::Command::CopyPage), whole);
    EXPECT_EQ(a.notice, "texte de la page copié (" + app::format_size(whole.size()) + ")");
}

TEST(Copying, AnUnreadablePageCopiesWhyAndKeepsItsCacheEntry) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = f.make_with(QR_BAD_PAGE_DOCUMENT);
    loading::OpenDocument* open = a.document.loaded();
    ASSERT_NE(open, nullptr);
    const pageview::PageView* failed = &open->current_view();
    ASSERT_NE(failed->failed(), nullptr);
    const std::string expected = "[page 1 illisible : " + failed->failed()->fmt() + "]\n";
    for (app::Command command : {app::Command::CopyScreen, app::Command::CopyPage}) {
        EXPECT_EQ(run_copy(f, a, command), expected);
        EXPECT_EQ(&open->current_view(), failed) << "the failed view stays cached";
    }
    EXPECT_TRUE(log.lines().back().starts_with("copy de la page: " + std::to_string(expected.size()) + " bytes in "));
}

// The first page's link leads to the second page: a jump, recorded for the way back.
TEST(Links, AJumpInTheDocumentIsRecorded) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = open_rich(f);
    EXPECT_TRUE(a.follow_link(f.h.ctx, 0));
    EXPECT_EQ(a.document.loaded()->current_page, 1u);
    ASSERT_EQ(a.history.back.size(), 1u);
    EXPECT_EQ(a.history.back.back().position.offset, 0u);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "link 0 of page 0: Page 2"), 1);
}

}  // namespace
