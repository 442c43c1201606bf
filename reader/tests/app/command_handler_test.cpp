// The command handler: what each command does to the window, the rule that
// leaves a command it does not allow without any effect, the snapshot that rule reads,
// and the page's progress.
#include "app/app.h"
#include "registry/registry.h"

#include "app/open_dialog.h"
#include "support/app_fixture.h"
#include "support/fake_program.h"

#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <limits>
#include <string>
#include <variant>

namespace {

using app::Command;
using fixtures::AppFixture;

// Everything a command may change in the window, to tell that nothing happened.
struct Observed {
    config::TextSize size;
    bool dark = false;
    app::FullScreen fullscreen = app::FullScreen::Off;
    std::size_t document_state = 0;  // the state's alternative: empty, loaded, failed
    std::optional<std::string> notice;
    bool save_scheduled = false;
    std::size_t documents = 0;  // settings entries
    std::size_t bookmarks = 0;  // of every entry
    std::uint32_t page = 0;     // the shown document's current page
    nav::History history;
    // The defaulted equality compares every field, so a single EXPECT_EQ catches a change
    // anywhere.
    friend bool operator==(const Observed&, const Observed&) = default;
};

// Bookmarks are summed over every settings entry; page stays 0 when no document is loaded, so
// windows without one compare on the other fields.
Observed observe(const app::App& a) {
    Observed o{a.settings.text_size, a.settings.dark, a.fullscreen, a.document.state.index(), a.notice,
               a.settings.save_deadline.has_value(), a.settings.settings.documents.size(), 0, 0, a.history};
    for (const auto& e : a.settings.settings.documents) o.bookmarks += e.bookmarks.size();
    if (const auto* open = a.document.loaded()) o.page = open->current_page;
    return o;
}

// The window with the rich document (three pages) and a settings file of its own.
app::App& open_rich(AppFixture& f) {
    app::App& a = f.make_with(fixtures::rich_document());
    // A failure here is recorded but the window is still returned, so the case goes on and reports
    // its own checks.
    EXPECT_NE(a.document.loaded(), nullptr);
    return a;
}

app::App& without_document(AppFixture& f) { return f.make_with(std::nullopt); }

// One frame that runs only the command.
ui::FrameOutput run(AppFixture& f, Command c) {
    // Nothing else is drawn in that frame, so any repaint request or viewport command afterwards
    // comes from run_command.
    return f.h.frame({}, [&](ui::Context& ctx) { f.app->run_command(ctx, c); });
}

// Whether the last frame asked for another at once.
bool repaint_asked(AppFixture& f) { return f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()); }

// Here Command is the template parameter, one alternative of the frame's output commands, not
// app::Command. An empty matcher accepts any command of that alternative.
template <class Command>
bool sent(const ui::FrameOutput& out, const std::function<bool(const Command&)>& matches = {}) {
    for (const auto& c : out.commands)
        if (const auto* v = std::get_if<Command>(&c); v != nullptr && (!matches || matches(*v))) return true;
    return false;
}

// Each case builds a window in which its command is not allowed and checks that the command leaves
// no trace: no change, no repaint, no viewport command, no copied text.
TEST(CommandHandler, ACommandTheWindowDoesNotAllowChangesNothingAndAsksNoRepaint) {
    struct Case {
        const char* what;
        std::function<app::App&(AppFixture&)> window;
        Command command;
    };
    // Step 0 is the largest text and 7 the smallest, so these are the two steps a further change
    // in that direction cannot leave.
    auto with_size = [](std::uint8_t step) {
        return [step](AppFixture& f) -> app::App& {
            app::App& a = open_rich(f);
            a.settings.text_size.step = step;
            return a;
        };
    };
    // Pages count from 0; the rich document has three, so page 2 is the last.
    auto rich_on_page = [](std::uint32_t page) {
        return [page](AppFixture& f) -> app::App& {
            app::App& a = open_rich(f);
            a.document.loaded()->current_page = page;
            return a;
        };
    };
    // A loaded document whose page count is forced to 0, for the commands that need a page.
    auto no_pages = [](AppFixture& f) -> app::App& {
        app::App& a = open_rich(f);
        a.document.loaded()->page_count = 0;
        return a;
    };
    const Case cases[] = {
        {"larger text at the largest step", with_size(0), Command::LargerText},
        {"smaller text at the smallest step", with_size(7), Command::SmallerText},
        {"normal size at the normal size", open_rich, Command::NormalSize},
        {"close with nothing shown", without_document, Command::Close},
        {"copy the screen without a document", without_document, Command::CopyScreen},
        {"copy the page of a document without pages", no_pages, Command::CopyPage},
        {"bookmark without a document", without_document, Command::AddBookmark},
        {"bookmark in a document without pages", no_pages, Command::AddBookmark},
        {"next page on the last page", rich_on_page(2), Command::NextPage},
        {"previous page on the first page", rich_on_page(0), Command::PreviousPage},
        {"back with nothing behind", open_rich, Command::Back},
        {"forward with nothing ahead", open_rich, Command::Forward},
        {"home without a document", without_document, Command::Home},
        {"print a document without pages", no_pages, Command::PrintPage},
        {"new window, never enabled", open_rich, Command::NewWindow},
        {"guide, never enabled", open_rich, Command::Guide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::App& a = c.window(f);
        // Two frames first, so that any repaint the opening itself asked for is spent before the
        // command's frame is judged.
        f.frame();
        f.frame();
        const Observed before = observe(a);
        const ui::FrameOutput out = run(f, c.command);
        EXPECT_EQ(observe(a), before);
        // repaint_asked reads whether a repaint is due right now, which a refused command must not
        // leave behind.
        EXPECT_FALSE(repaint_asked(f));
        EXPECT_TRUE(out.commands.empty());
        EXPECT_FALSE(out.copied_text);
    }
}

// Each case builds a window in which its command is allowed, runs it in one frame, checks its
// effect and a repaint request, and counts its code as covered.
TEST(CommandHandler, EachConnectedCommandActsAndAsksARepaint) {
    struct Case {
        const char* what;
        std::function<app::App&(AppFixture&)> window;
        Command command;
        std::function<void(const app::App&, const ui::FrameOutput&)> check;
    };
    auto sized = [](config::TextSize size) {
        return [size](AppFixture& f) -> app::App& {
            app::App& a = open_rich(f);
            a.settings.text_size = size;
            return a;
        };
    };
    // Every size change must also schedule a save.
    auto size_is = [](config::TextSize want) {
        return [want](const app::App& a, const ui::FrameOutput&) {
            EXPECT_EQ(a.settings.text_size, want);
            EXPECT_TRUE(a.settings.save_deadline);
        };
    };
    auto rich_on_page = [](std::uint32_t page) {
        return [page](AppFixture& f) -> app::App& {
            app::App& a = open_rich(f);
            a.document.loaded()->current_page = page;
            return a;
        };
    };
    // A jump from page 0 to `page`, so that back returns to page 0.
    auto back_from_page = [](std::uint32_t page) {
        return [page](AppFixture& f) -> app::App& {
            app::App& a = open_rich(f);
            f.h.frame({}, [&](ui::Context& ctx) {
                // Runs inside a frame because jump_to takes the UI context.
                a.jump_to(ctx, {a.document.loaded()->path, a.document.loaded()->page_start(page)}, true, std::nullopt);
            });
            return a;
        };
    };
    auto forward_to_page = [back_from_page](std::uint32_t page) {
        return [page, back_from_page](AppFixture& f) -> app::App& {
            // Jumps, then goes back in a later frame, leaving one entry ahead for Forward.
            app::App& a = back_from_page(page)(f);
            f.h.frame({}, [&](ui::Context& ctx) { a.navigate(ctx, app::Move::Back); });
            return a;
        };
    };
    auto failed_opening = [](AppFixture& f) -> app::App& {
        app::AppStart start;
        // No such file exists in the fixture's folder, so the window starts in the failed state,
        // which Close must clear.
        start.document = f.dir.path / "missing.pdb";
        app::App& a = f.make(std::move(start));
        EXPECT_NE(a.document.failed(), nullptr);
        return a;
    };
    // In the size rows only the middle field moves, by one: 3 to 2 for larger text and 6 to 7 for
    // smaller, while the other two fields are kept; normal size gives the default value.
    const Case cases[] = {
        {"larger text keeps the mode and the magnification", sized({true, 3, 4}), Command::LargerText,
         size_is({true, 2, 4})},
        {"smaller text down to the smallest step", sized({false, 6, 1}), Command::SmallerText, size_is({false, 7, 1})},
        {"normal size from any other", sized({true, 5, 3}), Command::NormalSize, size_is({})},
        {"theme", open_rich, Command::Theme,
         [](const app::App& a, const ui::FrameOutput&) {
             EXPECT_TRUE(a.settings.dark);
             EXPECT_TRUE(a.settings.save_deadline);
         }},
        {"full screen", open_rich, Command::FullScreen,
         [](const app::App& a, const ui::FrameOutput& out) {
             // The harness window is not maximized, so full screen is entered from normal and the
             // viewport is told to turn it on.
             EXPECT_EQ(a.fullscreen, app::FullScreen::FromNormal);
             EXPECT_TRUE(sent<ui::vc::Fullscreen>(out, [](const auto& v) { return v.on; }));
         }},
        {"quit", open_rich, Command::Quit,
         [](const app::App&, const ui::FrameOutput& out) { EXPECT_TRUE(sent<ui::vc::Close>(out)); }},
        {"close the shown document", open_rich, Command::Close,
         [](const app::App& a, const ui::FrameOutput& out) {
             EXPECT_TRUE(a.document.empty());
             // Closing resets the window title to the bare program title.
             EXPECT_TRUE(sent<ui::vc::Title>(out, [](const auto& v) { return v.title == "Quorvin Reader 0.1.18"; }));
             // The closed document's entry stays, flagged as the last one, and a save is
             // scheduled; the reopening test below relies on that entry.
             ASSERT_EQ(a.settings.settings.documents.size(), 1u);
             EXPECT_TRUE(a.settings.settings.documents.front().last);
             EXPECT_TRUE(a.settings.save_deadline);
         }},
        {"close the error of a failed opening", failed_opening, Command::Close,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_TRUE(a.document.empty()); }},
        {"copy the screen", open_rich, Command::CopyScreen,
         [](const app::App& a, const ui::FrameOutput& out) {
             ASSERT_TRUE(out.copied_text);
             // The screen's text begins with the document's first line.
             EXPECT_TRUE(out.copied_text->starts_with("Quorvin test document\n"));
             EXPECT_TRUE(a.notice->starts_with("texte de l’écran copié ("));
         }},
        {"copy the page", open_rich, Command::CopyPage,
         [](const app::App& a, const ui::FrameOutput& out) {
             ASSERT_TRUE(out.copied_text);
             // The copied page, page 0, includes text from after the table.
             EXPECT_NE(out.copied_text->find("After the table\n"), std::string::npos);
             EXPECT_TRUE(a.notice->starts_with("texte de la page copié ("));
         }},
        {"bookmark here", open_rich, Command::AddBookmark,
         [](const app::App& a, const ui::FrameOutput&) {
             ASSERT_EQ(a.settings.settings.documents.size(), 1u);
             const auto& marks = a.settings.settings.documents.front().bookmarks;
             ASSERT_EQ(marks.size(), 1u);
             // On page 0 the bookmark sits at that page's start offset.
             EXPECT_EQ(marks.front().offset, a.document.loaded()->page_start(0));
             // Named by the text at the reading position, cut after 48 characters.
             EXPECT_EQ(a.notice, "signet ajouté : Quorvin test document Plain text, bold, italic, …");
         }},
        {"next page", rich_on_page(1), Command::NextPage,
         [](const app::App& a, const ui::FrameOutput&) {
             // Moving on from page 1 records page 1's start as the one entry to go back to.
             EXPECT_EQ(a.document.loaded()->current_page, 2u);
             ASSERT_EQ(a.history.back.size(), 1u);
             EXPECT_EQ(a.history.back[0].position.offset, a.document.loaded()->page_start(1));
         }},
        {"previous page", rich_on_page(2), Command::PreviousPage,
         [](const app::App& a, const ui::FrameOutput&) {
             EXPECT_EQ(a.document.loaded()->current_page, 1u);
             // Stepping back a page is recorded in the history as well.
             EXPECT_EQ(a.history.back.size(), 1u);
         }},
        {"home page", rich_on_page(2), Command::Home,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_EQ(a.document.loaded()->current_page, 0u); }},
        {"back", back_from_page(2), Command::Back,
         [](const app::App& a, const ui::FrameOutput&) {
             // Back returns to page 0 and moves the entry it used onto the forward list.
             EXPECT_EQ(a.document.loaded()->current_page, 0u);
             EXPECT_TRUE(a.history.back.empty());
             EXPECT_EQ(a.history.forward.size(), 1u);
         }},
        {"find leaves full-screen reading, then asks the search box for the focus",
         [](AppFixture& f) -> app::App& {
             app::App& a = open_rich(f);
             // Full screen is entered in a frame of its own, so Find has something to leave.
             f.h.frame({}, [&](ui::Context& ctx) { a.toggle_fullscreen(ctx); });
             return a;
         },
         Command::Find,
         [](const app::App& a, const ui::FrameOutput& out) {
             EXPECT_EQ(a.fullscreen, app::FullScreen::Off);
             // Leaving full screen is also sent to the viewport as a Fullscreen command that is
             // off.
             EXPECT_TRUE(sent<ui::vc::Fullscreen>(out, [](const auto& v) { return !v.on; }));
             EXPECT_TRUE(a.search.bar.focus_request);
         }},
        {"find next starts a search of the search box's text",
         [](AppFixture& f) -> app::App& {
             app::App& a = open_rich(f);
             a.search.bar.query = "page";
             return a;
         },
         Command::FindNext,
         [](const app::App& a, const ui::FrameOutput&) {
             // With no search running, FindNext starts one from the search box's query.
             ASSERT_TRUE(a.search.state);
             EXPECT_EQ(a.search.state->query.text, "page");
         }},
        {"find previous likewise",
         [](AppFixture& f) -> app::App& {
             app::App& a = open_rich(f);
             a.search.bar.query = "page";
             a.search.bar.whole_word = true;
             return a;
         },
         Command::FindPrevious,
         [](const app::App& a, const ui::FrameOutput&) {
             ASSERT_TRUE(a.search.state);
             // The box's whole-word option is carried into the search that FindPrevious starts.
             EXPECT_TRUE(a.search.state->query.whole_word);
         }},
        {"document information", open_rich, Command::DocumentInfo,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_EQ(a.info_request, 0); }},
        {"keyboard shortcuts", open_rich, Command::Shortcuts,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_EQ(a.info_request, 1); }},
        {"about", open_rich, Command::About,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_EQ(a.info_request, 2); }},
        {"open, with no file chooser on PATH", open_rich, Command::Open,
         [](const app::App& a, const ui::FrameOutput&) {
             // With PATH emptied no chooser is found, and the shown document stays loaded.
             EXPECT_EQ(a.notice, std::string(app::NO_FILE_CHOOSER_NOTICE));
             EXPECT_NE(a.document.loaded(), nullptr);
         }},
        {"print, with no dialog program on PATH", open_rich, Command::PrintPage,
         [](const app::App& a, const ui::FrameOutput&) {
             EXPECT_EQ(a.notice, "impression non disponible sur ce système");
         }},
        {"go-to opens its window", open_rich, Command::GoTo,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_TRUE(a.goto_dialog); }},
        {"bookmarks: the side panel on its bookmarks tab",
         [](AppFixture& f) -> app::App& {
             // Panel hidden and on another tab, so the command has to both show the panel and
             // switch tabs.
             app::App& a = open_rich(f);
             a.settings.settings.panel = false;
             a.settings.settings.tab = config::SidebarTab::Recents;
             return a;
         },
         Command::ManageBookmarks,
         [](const app::App& a, const ui::FrameOutput&) {
             EXPECT_TRUE(a.settings.settings.panel);
             EXPECT_EQ(a.settings.settings.tab, config::SidebarTab::Signets);
             EXPECT_TRUE(a.settings.save_deadline);
         }},
        {"the document's bookmarks: the side panel on its contents tab", open_rich, Command::DocumentBookmarks,
         [](const app::App& a, const ui::FrameOutput&) {
             // Shows the panel too, but on the contents tab rather than the bookmarks one.
             EXPECT_TRUE(a.settings.settings.panel);
             EXPECT_EQ(a.settings.settings.tab, config::SidebarTab::Sommaire);
             EXPECT_TRUE(a.settings.save_deadline);
         }},
        {"the side panel hidden", open_rich, Command::SidePanel,
         [](const app::App& a, const ui::FrameOutput&) {
             // The command leaves the panel hidden and schedules a save, like the other panel
             // changes.
             EXPECT_FALSE(a.settings.settings.panel);
             EXPECT_TRUE(a.settings.save_deadline);
         }},
        {"options open on the sans-serif slot", open_rich, Command::Options,
         [](const app::App& a, const ui::FrameOutput&) { EXPECT_EQ(a.options_dialog, 2); }},
        {"associate", open_rich, Command::Associate,
         [](const app::App& a, const ui::FrameOutput&) {
             // Written to the scoped registry file and data folder set up below.
             EXPECT_EQ(a.notice, "Fichiers .pdb associés à Quorvin Reader");
         }},
        {"remove the association", open_rich, Command::Dissociate,
         [](const app::App& a, const ui::FrameOutput&) {
             EXPECT_EQ(a.notice, "Association des fichiers .pdb retirée");
         }},
        {"forward", forward_to_page(2), Command::Forward,
         [](const app::App& a, const ui::FrameOutput&) {
             // Forward returns to page 2, restoring the back entry and emptying the forward list.
             EXPECT_EQ(a.document.loaded()->current_page, 2u);
             EXPECT_EQ(a.history.back.size(), 1u);
             EXPECT_TRUE(a.history.forward.empty());
         }},
    };
    // The file dialog's programs are not found.
    const fixtures::TempDir no_programs("qr-commands");
    // PATH holds only the empty temporary folder, so the open and print commands find none of
    // their helper programs.
    const fixtures::ScopedEnv path("PATH", no_programs.path.string());
    // The association writes in the test's own registry and data folder.
    const reg::ScopedStore store(no_programs.path / "registry.txt");
    const fixtures::ScopedEnv data("XDG_DATA_HOME", (no_programs.path / "data").string());
    // One bit per command code, set as each case runs.
    std::bitset<app::COMMAND_COUNT> tested;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        c.window(f);
        f.frame();
        const ui::FrameOutput out = run(f, c.command);
        c.check(*f.app, out);
        // Every allowed command must ask for another frame at once.
        EXPECT_TRUE(repaint_asked(f));
        tested.set(app::code(c.command));
    }
    // Every command the handler carries out has its row here.
    for (std::uint8_t code = 0; code < app::COMMAND_COUNT; ++code) {
        const auto c = static_cast<Command>(code);
        // NewWindow and Guide are never enabled, so they alone must have no row; a new command
        // added without a case fails here.
        const bool never = c == Command::NewWindow || c == Command::Guide;
        EXPECT_EQ(tested.test(code), !never) << int(code);
    }
}

// Close keeps the page in the document's settings entry, so reopening the same path lands on page
// 1 again; settle_opening waits out an opening that is not made synchronous here.
TEST(CommandHandler, AClosedDocumentReopensWhereItWasLeft) {
    AppFixture f;
    app::App& a = open_rich(f);
    const std::filesystem::path path = a.document.loaded()->path;
    a.document.loaded()->current_page = 1;
    run(f, Command::Close);
    ASSERT_TRUE(a.document.empty());
    f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, path, true); });
    f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->current_page, 1u);
}

// Theme and one smaller step from the starting size still apply, landing on step 3, but with
// saving off neither a deadline nor a pending save appears.
TEST(CommandHandler, WithSavingOffThemeAndSizeChangeButNoSaveIsScheduled) {
    AppFixture f;
    app::AppStart start;
    start.document = f.document(fixtures::rich_document());
    start.saving_enabled = false;
    app::App& a = f.make(std::move(start));
    f.frame();
    run(f, Command::Theme);
    run(f, Command::SmallerText);
    EXPECT_TRUE(a.settings.dark);
    EXPECT_EQ(a.settings.text_size.step, 3);
    EXPECT_FALSE(a.settings.save_deadline);
    EXPECT_FALSE(a.settings.save_pending);

    // An unchanged size schedules nothing even where saving is on.
    AppFixture g;
    app::App& b = open_rich(g);
    b.settings.save_deadline.reset();
    b.set_text_size(b.settings.text_size);
    EXPECT_FALSE(b.settings.save_deadline);
}

// Runs for a normal and a maximized window, and checks that leaving full screen restores the same
// one.
TEST(CommandHandler, FullScreenGivesBackTheWindowItWasEnteredFrom) {
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        AppFixture f;
        app::App& a = open_rich(f);
        auto frame = [&](Command c) {
            // The raw input is built by hand so that the viewport can report itself maximized; the
            // time moves on by a 60th of a second each frame.
            ui::RawInput raw;
            raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1000, 700});
            raw.viewport.maximized = maximized;
            raw.time = f.h.time += 1.0 / 60;
            f.h.ctx.begin_frame(std::move(raw));
            a.run_command(f.h.ctx, c);
            return f.h.ctx.end_frame();
        };
        frame(Command::FullScreen);
        EXPECT_EQ(a.fullscreen, maximized ? app::FullScreen::FromMaximized : app::FullScreen::FromNormal);
        const ui::FrameOutput out = frame(Command::FullScreen);
        EXPECT_EQ(a.fullscreen, app::FullScreen::Off);
        // Leaving sends exactly two commands in this order: full screen off, then the maximized
        // state it was entered from; std::get fails the test if either alternative differs.
        ASSERT_EQ(out.commands.size(), 2u);
        EXPECT_FALSE(std::get<ui::vc::Fullscreen>(out.commands[0]).on);
        EXPECT_EQ(std::get<ui::vc::Maximized>(out.commands[1]).on, maximized);
    }
}

// Three windows: none shown, a failed opening, and the rich document at a set page, size and
// theme.
TEST(CommandState, FromTheWindow) {
    {
        AppFixture f;
        const app::CommandState s = without_document(f).command_state();
        EXPECT_FALSE(s.document_loaded);
        EXPECT_FALSE(s.can_close);
        EXPECT_EQ(s.page_count, 0u);
    }
    {
        AppFixture f;
        app::AppStart start;
        start.document = f.dir.path / "missing.pdb";
        const app::CommandState s = f.make(std::move(start)).command_state();
        EXPECT_FALSE(s.document_loaded);
        EXPECT_TRUE(s.can_close) << "the error shown can be closed";
    }
    {
        AppFixture f;
        app::App& a = open_rich(f);
        a.document.loaded()->current_page = 2;
        a.settings.text_size = {true, 5, 2};
        a.settings.dark = true;
        const app::CommandState s = a.command_state();
        EXPECT_TRUE(s.document_loaded && s.can_close);
        EXPECT_EQ(s.current_page, 2u);
        EXPECT_EQ(s.page_count, 3u);
        EXPECT_EQ(s.text_size, (config::TextSize{true, 5, 2}));
        EXPECT_TRUE(s.dark);
        // Right after opening there is no selection and the progress is 0.
        EXPECT_FALSE(s.selection);
        EXPECT_EQ(s.page_progress, 0);
        EXPECT_FALSE(s.history_back);
        EXPECT_FALSE(s.history_forward);
        // The history's lists, each on its own.
        a.history.record({a.document.loaded()->path, 0}, false);
        EXPECT_TRUE(a.command_state().history_back);
        EXPECT_FALSE(a.command_state().history_forward);
        std::swap(a.history.back, a.history.forward);
        EXPECT_FALSE(a.command_state().history_back);
        EXPECT_TRUE(a.command_state().history_forward);
    }
}

// page_progress gives a percentage: the offset's share of the height when measured, otherwise an
// estimate from which item is at the top.
TEST(PageProgress, OffsetShareOrItemEstimate) {
    struct Case {
        const char* what;
        app::PageScroll scroll;
        float want;
    };
    // Unless given, the item range is empty at 0 and there is no top item.
    const auto S = [](float offset, float height, bool measured, std::size_t first = 0, std::size_t end = 0,
                      std::optional<std::size_t> top = std::nullopt) {
        return app::PageScroll{offset, height, measured, first, end, top};
    };
    // Worked numbers: measured, 250 of 1000 is 25; estimated, top item 4 in 0 to 10 is 40, and 7
    // in 2 to 12 is (7 - 2) / 10, so 50; a top before the range gives 0 and past it 100; a height
    // of 0 or less gives 0.
    const Case cases[] = {
        {"nothing laid out", S(100, 0, true), 0},
        {"a negative height", S(100, -5, true), 0},
        {"at the top", S(0, 1000, false, 0, 10, 4), 0},
        {"measured: the offset's share", S(250, 1000, true, 0, 10, 9), 25},
        {"above the page", S(-20, 1000, true), 0},
        {"past the end", S(1500, 1000, true), 100},
        {"estimated: the items above the top", S(100, 1000, false, 0, 10, 4), 40},
        {"estimated, from the range's first item", S(100, 1000, false, 2, 12, 7), 50},
        {"estimated, the top before the range", S(100, 1000, false, 2, 10, 1), 0},
        {"estimated, no top item", S(100, 1000, false, 2, 10, std::nullopt), 0},
        {"estimated, the top past the range", S(100, 1000, false, 0, 4, 9), 100},
        {"estimated, an empty range", S(100, 1000, false, 5, 5, 5), 10},
        {"estimated, just short of the end", S(999.4f, 1000, false, 0, 10, 4), 40},
        {"estimated, at the end", S(999.5f, 1000, false, 0, 10, 4), 99.95f},
    };
    // Near the end the offset decides: 999.5 of 1000 reads as 99.95, the offset's share, while
    // 999.4 keeps the estimate of 40. EXPECT_FLOAT_EQ allows for float rounding.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(app::page_progress(c.scroll), c.want) << c.what;
}

}  // namespace
