// Moving in the document: the reading offset every movement starts from, going to an offset,
// jumps within and across documents with the back and forward history, and the navigation
// commands' targets.
#include "app/app.h"

#include "page_doc.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>

namespace {

using app::Move;
using fixtures::AppFixture;
using nav::Position;
using pageview::ScrollAnchor;

// `pages` pages of one line each, the first starting at `first` (text before it belongs to no
// page), record 0's home-page field set to `home`.
std::filesystem::path paged(AppFixture& f, const std::string& name, std::uint32_t pages, std::uint16_t home = 0,
                            std::uint32_t first = 0) {
    testsupport::Text t;
    if (first > 0) t.add(std::string(first - 1, 'x') + "\n");
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i < pages; ++i) starts.push_back(t.add("Page " + std::to_string(i + 1) + " text.\n"));
    testsupport::PageDoc d;
    d.db.name = name;
    d.text = t.bytes;
    d.sections[1] = testsupport::rows(starts, std::vector<std::uint32_t>(starts.size(), 0));
    d.db.record0.home_page = home;
    const testsupport::Bytes bytes = d.build();
    const std::filesystem::path path = f.dir.path / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

app::App& window(AppFixture& f, std::optional<std::filesystem::path> document = std::nullopt) {
    app::App& a = f.make_with(std::nullopt);
    a.opening.synchronous = true;
    if (document) f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, *document, false); });
    return a;
}

void in_frame(AppFixture& f, const std::function<void(ui::Context&)>& body) { f.h.frame({}, body); }

loading::OpenDocument& shown(app::App& a) {
    loading::OpenDocument* open = a.document.loaded();
    if (open == nullptr) throw std::runtime_error("no document shown");
    return *open;
}

TEST(ReadingOffset, FollowsTheViewsAnchor) {
    AppFixture f;
    app::App& a = window(f, fixtures::rich_document());
    loading::OpenDocument& open = shown(a);
    open.current_page = 1;
    const std::uint32_t start = open.page_start(1);
    ASSERT_GT(start, 0u);
    struct Case {
        const char* what;
        ScrollAnchor pending, last;
        std::optional<std::uint32_t> top;
        std::uint32_t want;
    };
    const ScrollAnchor none{};
    const Case cases[] = {
        {"a pending text target wins over the top item", ScrollAnchor::text(start + 7), none, start + 3, start + 7},
        {"a pixel anchor at the top: the page's start", ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 0), none,
         start + 3, start},
        {"above the top", ScrollAnchor::pixels(ScrollAnchor::ExactOffset, -12), none, start + 3, start},
        {"the anchor last reached counts when none is pending", none,
         ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 0), start + 3, start},
        {"scrolled down: the item at the top", ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 40), none, start + 3,
         start + 3},
        {"a page fraction: the item at the top", ScrollAnchor::fraction(0.5f), none, start + 5, start + 5},
        {"no anchor: the item at the top", none, none, start + 2, start + 2},
        {"no item computed yet: the page's start", ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 40), none,
         std::nullopt, start},
    };
    pageview::ReadyView* ready = open.current_view().ready();
    ASSERT_NE(ready, nullptr);
    for (const Case& c : cases) {
        ready->pending_anchor = c.pending;
        ready->last_anchor = c.last;
        ready->top_position = c.top;
        EXPECT_EQ(a.current_position(), (Position{open.path, c.want})) << c.what;
    }
    // A page not in the cache reads from its start in the page-start table.
    open.pages.entries.clear();
    EXPECT_EQ(a.current_position(), (Position{open.path, start}));
}

TEST(ReadingOffset, FailedPageOrNoPages) {
    AppFixture f;
    app::App& a = window(f);
    EXPECT_EQ(a.current_position(), std::nullopt) << "no document";
    in_frame(f, [&](ui::Context& ctx) { a.open_document(ctx, QR_BAD_PAGE_DOCUMENT, false); });
    shown(a).current_page = 1;
    ASSERT_NE(shown(a).current_view().failed(), nullptr);
    EXPECT_EQ(a.current_position(), (Position{shown(a).path, 100}));
    shown(a).page_count = 0;
    EXPECT_EQ(a.current_position(), std::nullopt) << "a document without pages";
}

TEST(GoToPosition, ClampsToThePagesAndAnchorsTheOffset) {
    AppFixture f;
    app::App& a = window(f, paged(f, "late.pdb", 3, 0, 20));
    loading::OpenDocument& open = shown(a);
    struct Case {
        std::uint32_t offset;
        std::uint32_t page;
    };
    const Case cases[] = {{5, 0}, {20, 0}, {open.page_start(1), 1}, {open.page_start(2) + 3, 2}, {1'000'000, 2}};
    for (const Case& c : cases) {
        in_frame(f, [&](ui::Context& ctx) { a.go_to_position(ctx, std::nullopt, nullptr, c.offset, true); });
        EXPECT_EQ(open.current_page, c.page) << c.offset;
        const pageview::ReadyView* ready = open.current_ready();
        ASSERT_NE(ready, nullptr);
        EXPECT_EQ(ready->pending_anchor, ScrollAnchor::text(c.offset)) << c.offset;
        EXPECT_TRUE(ready->last_anchor.none());
        EXPECT_TRUE(f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()));
    }
    EXPECT_TRUE(a.history.back.empty()) << "nothing to record without a previous position";

    // A page that does not decode shows its error, with no anchor to reach.
    in_frame(f, [&](ui::Context& ctx) { a.open_document(ctx, QR_BAD_PAGE_DOCUMENT, false); });
    in_frame(f, [&](ui::Context& ctx) { a.go_to_position(ctx, std::nullopt, nullptr, 150, true); });
    EXPECT_EQ(shown(a).current_page, 1u);
    EXPECT_NE(shown(a).current_view().failed(), nullptr);
}

// The path and offset of each entry, oldest first.
std::vector<Position> positions(const std::vector<nav::HistoryEntry>& list) {
    std::vector<Position> out;
    for (const auto& e : list) out.push_back(e.position);
    return out;
}

TEST(History, BackThenForwardRestoresBothLists) {
    AppFixture f;
    app::App& a = window(f, fixtures::rich_document());
    const std::filesystem::path p = shown(a).path;
    const std::uint32_t s1 = shown(a).page_start(1), s2 = shown(a).page_start(2);
    in_frame(f, [&](ui::Context& ctx) { a.jump_to(ctx, {p, s2}, true, std::nullopt); });
    in_frame(f, [&](ui::Context& ctx) { a.jump_to(ctx, {p, s1 + 2}, true, std::nullopt); });
    EXPECT_EQ(positions(a.history.back), (std::vector<Position>{{p, 0}, {p, s2}}));
    const nav::History before = a.history;

    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
    EXPECT_EQ(shown(a).current_page, 2u);
    EXPECT_EQ(a.current_position(), (Position{p, s2}));
    EXPECT_EQ(positions(a.history.back), (std::vector<Position>{{p, 0}}));
    EXPECT_EQ(positions(a.history.forward), (std::vector<Position>{{p, s1 + 2}}));

    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Forward); });
    EXPECT_EQ(a.current_position(), (Position{p, s1 + 2}));
    EXPECT_EQ(a.history, before);

    // Nothing more ahead: forward changes nothing.
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Forward); });
    EXPECT_EQ(a.history, before);
    EXPECT_EQ(a.current_position(), (Position{p, s1 + 2}));

    // A new jump is a new road: what lay ahead is gone, even inside one document.
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
    ASSERT_FALSE(a.history.forward.empty());
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::PreviousPage); });
    EXPECT_EQ(shown(a).current_page, 1u);
    EXPECT_TRUE(a.history.forward.empty());
}

TEST(History, JumpsToAnotherDocumentAndAFailedStepBack) {
    AppFixture f;
    const std::filesystem::path first = paged(f, "first.pdb", 2), second = paged(f, "second.pdb", 3);
    app::App& a = window(f, first);
    const std::uint32_t s1 = shown(a).page_start(1);
    in_frame(f, [&](ui::Context& ctx) { a.go_to_position(ctx, std::nullopt, nullptr, s1, false); });
    in_frame(f, [&](ui::Context& ctx) { a.jump_to(ctx, {second, 12}, true, std::nullopt); });
    EXPECT_EQ(shown(a).path, second);
    ASSERT_EQ(a.history.back.size(), 1u);
    EXPECT_EQ(a.history.back[0].position, (Position{first, s1}));
    EXPECT_EQ(a.history.back[0].other_document, 1);

    // Back to the first document and forward again: each step carries the entry's kind.
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
    EXPECT_EQ(shown(a).path, first);
    EXPECT_EQ(a.current_position(), (Position{first, s1}));
    ASSERT_EQ(a.history.forward.size(), 1u);
    EXPECT_EQ(a.history.forward[0].position, (Position{second, 12}));
    EXPECT_EQ(a.history.forward[0].other_document, 1);
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Forward); });
    EXPECT_EQ(shown(a).path, second);
    EXPECT_EQ(a.current_position(), (Position{second, 12}));

    // The first document has gone: the step back fails, nothing moves, the history is as before.
    std::filesystem::remove(first);
    const nav::History before = a.history;
    a.notice.reset();
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
    EXPECT_EQ(shown(a).path, second);
    EXPECT_EQ(a.history, before);
    ASSERT_TRUE(a.notice);
    EXPECT_EQ(*a.notice, "impossible d’ouvrir " + first.native() +
                             " : cannot read the file: No such file or directory");
}

// On the loader thread: a step back into another document arrives frames later; given up
// for another opening, the history is what it was before the step.
TEST(History, AStepGivenUpRestoresTheHistoryItCarried) {
    AppFixture f;
    const std::filesystem::path first = paged(f, "first.pdb", 2), second = paged(f, "second.pdb", 3);
    app::App& a = window(f, first);
    in_frame(f, [&](ui::Context& ctx) { a.jump_to(ctx, {second, 12}, true, std::nullopt); });
    a.opening.synchronous = false;

    // Back to the first document, through the loader.
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
    ASSERT_TRUE(a.opening.pending);
    EXPECT_EQ(shown(a).path, second) << "shown until the other one is read";
    f.settle_opening();
    EXPECT_EQ(shown(a).path, first);
    EXPECT_EQ(a.current_position(), (Position{first, 0}));
    ASSERT_EQ(a.history.forward.size(), 1u);
    EXPECT_EQ(a.history.forward[0].position, (Position{second, 12}));
    EXPECT_TRUE(a.history.back.empty());

    // Forward again, given up twice: by a plain opening, then by another step.
    const nav::History before = a.history;
    for (const bool by_opening : {true, false}) {
        SCOPED_TRACE(by_opening ? "a plain opening" : "a step back");
        in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Forward); });
        ASSERT_TRUE(a.opening.pending);
        EXPECT_TRUE(a.history.forward.empty());
        if (by_opening) {
            in_frame(f, [&](ui::Context& ctx) { a.open_document(ctx, first, false); });
            EXPECT_EQ(a.history, before);
            f.settle_opening();
            EXPECT_EQ(shown(a).path, first);
        } else {
            in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::Back); });
            EXPECT_FALSE(a.opening.pending) << "nothing behind: the step stops after giving the other up";
            EXPECT_EQ(a.history, before);
        }
    }
    EXPECT_EQ(a.history, before);
}

TEST(Navigate, TargetsOfTheCommands) {
    struct Case {
        const char* what;
        std::uint16_t home;
        std::uint32_t from;
        Move move;
        std::uint32_t page;
        bool recorded;
    };
    const Case cases[] = {
        {"home field 2", 2, 0, Move::Home, 1, true},
        {"home field 0", 0, 2, Move::Home, 0, true},
        {"home field past the pages", 4, 2, Move::Home, 0, true},
        {"home field on the last page", 3, 0, Move::Home, 2, true},
        {"previous page", 0, 2, Move::PreviousPage, 1, true},
        {"previous page on the first", 0, 0, Move::PreviousPage, 0, false},
        {"next page", 0, 1, Move::NextPage, 2, true},
        {"next page on the last", 0, 2, Move::NextPage, 2, false},
        {"back with nothing behind", 0, 1, Move::Back, 1, false},
    };
    for (const Case& c : cases) {
        AppFixture f;
        app::App& a = window(f, paged(f, "home.pdb", 3, c.home));
        shown(a).current_page = c.from;
        in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, c.move); });
        EXPECT_EQ(shown(a).current_page, c.page) << c.what;
        EXPECT_EQ(a.current_position()->offset, shown(a).page_start(c.page)) << c.what;
        EXPECT_EQ(a.history.back.size(), c.recorded ? 1u : 0u) << c.what;
        if (c.recorded) {
            EXPECT_EQ(a.history.back[0].position.offset, shown(a).page_start(c.from)) << c.what;
        }
    }
}

TEST(Navigate, GoToOpensAfreshAndNothingActsWithoutPages) {
    AppFixture f;
    app::App& a = window(f);
    for (std::uint8_t code = 0; code <= 5; ++code) {
        in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, static_cast<Move>(code)); });
        EXPECT_FALSE(a.goto_dialog) << int(code);
    }
    in_frame(f, [&](ui::Context& ctx) { a.open_document(ctx, fixtures::rich_document(), false); });
    a.goto_dialog = app::GoToDialog{"12", "hors limites", false, 0};
    in_frame(f, [&](ui::Context& ctx) { a.navigate(ctx, Move::GoTo); });
    ASSERT_TRUE(a.goto_dialog);
    EXPECT_EQ(a.goto_dialog->text, "");
    EXPECT_FALSE(a.goto_dialog->error);
    EXPECT_TRUE(a.goto_dialog->request_focus);
    EXPECT_TRUE(a.history.back.empty()) << "nothing recorded";
}

}  // namespace
