// Openings on the loader thread as the window lives them: the progress window while the
// file is read, its cancel and notices, a newer opening replacing an older one, a loader
// that never answers, and what a failed or given-up jump leaves of the history.
#include "app/app.h"

#include "support/app_fixture.h"
#include "support/draw_raster.h"
#include "support/held_loader.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using fixtures::AppFixture;
using fixtures::Gate;
using fixtures::held_by;
using namespace std::chrono_literals;

// An App without a document whose openings run on the loader thread.
struct Opening {
    AppFixture f;
    // Points into the fixture's app, which make_with returns by reference.
    app::App* a = nullptr;

    Opening() {
        // Turned off before the app is made, so that an opening stays pending across frames until
        // the test releases the loader.
        f.settle_openings = false;
        a = &f.make_with(std::nullopt);
    }
    // Replaces the app's hooks every time, with empty hooks by default, then calls open_document
    // inside one frame.
    void open(const std::filesystem::path& p, const loading::LoadHooks& hooks = {}) {
        a->opening.hooks = hooks;
        f.h.frame({}, [&](ui::Context& ctx) { a->open_document(ctx, p, false); });
    }
    // Searches the accessibility tree built by the last frame.
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return f.h.ctx.access().find(role, label);
    }
    // The progress window's own nodes (the dialog window measures itself in its first frame).
    bool window_shown() { return node(ui::AccessRole::Window, "Ouverture").has_value(); }
    // ASSERT_TRUE returns from this void helper when the button is absent. The click is then an
    // accessibility action fed to one new frame.
    void click_cancel() {
        const auto button = node(ui::AccessRole::Button, "Annuler");
        ASSERT_TRUE(button);
        f.frame({ui::ev::AccessAction{button->id}});
    }
};

TEST(OpeningProgress, TextsAndFill) {
    // 2^20 bytes. The text shows megabytes to one decimal place.
    const std::uint64_t mib = 1'048'576;
    struct Case {
        std::uint64_t read, total;
        const char* text;
        float fraction;
    };
    // Examples: 1.5 MiB of 3 MiB gives "1.5 / 3.0 Mo" and half the bar. A total of 0 gives an
    // empty bar. Reading more than the total fills the bar but keeps the true numbers. 4096 MiB is
    // 2^32 bytes, a count that would wrap to 0 in 32 bits.
    const Case cases[] = {
        {0, 0, "0.0 / 0.0 Mo", 0},                // the size is not known yet, or the file is empty
        {mib / 2, 0, "0.5 / 0.0 Mo", 0},
        {3 * mib / 2, 3 * mib, "1.5 / 3.0 Mo", 0.5f},
        {5 * mib, 4 * mib, "5.0 / 4.0 Mo", 1},    // a file that grew: full bar, true numbers
        {4096ull * mib, 4096ull * mib, "4096.0 / 4096.0 Mo", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::opening_progress_text(c.read, c.total), c.text);
        EXPECT_FLOAT_EQ(app::opening_fraction(c.read, c.total), c.fraction) << c.text;
    }
    // Only the last path component is shown, and "/" has none.
    EXPECT_EQ(app::opening_name("/books/a b.pdb"), "a b.pdb");
    EXPECT_EQ(app::opening_name("/"), "");
}

TEST(OpeningProgress, ShownWhileTheLoaderReadsThenTheDocument) {
    Opening o;
    const auto doc = fixtures::stepped_document(o.f.dir.path, "livre.pdb");
    // The gate is shared with the loader: held_by makes the loader stop until let_go, and
    // wait_reached blocks until the loader has stopped there.
    auto gate = std::make_shared<Gate>();
    o.open(doc, held_by(gate));
    // Right after the call the opening is pending and no document is shown; the loader has not
    // answered yet.
    ASSERT_TRUE(o.a->opening.pending);
    EXPECT_TRUE(o.a->document.empty());
    gate->wait_reached();
    // Two frames, because the progress window measures itself in its first frame. The second
    // frame's output is the one checked and drawn.
    o.f.frame();
    const ui::FrameOutput out = o.f.frame();
    EXPECT_TRUE(o.window_shown());
    EXPECT_TRUE(o.node(ui::AccessRole::Label, "Ouverture de livre.pdb…"));
    // The stepped document stops after one of its two steps, so 4 of 8 MiB have been read.
    EXPECT_TRUE(o.node(ui::AccessRole::Label, "4.0 / 8.0 Mo")) << "a step read of two";
    // Nothing else happening, the counters still refresh ten times a second.
    const auto deadline = o.f.h.ctx.repaint_handle().deadline();
    ASSERT_TRUE(deadline);
    const auto ahead = *deadline - ui::RepaintHandle::Clock::now();
    EXPECT_GT(ahead, 50ms);
    EXPECT_LE(ahead, 100ms);

    // Draws the frame to a 1000×700 picture so the window can be looked at.
    const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *o.f.h.ctx.text().fonts, {{0, 0}, {1000, 700}});
    fixtures::write_picture("opening_progress", img);

    gate->let_go();
    // Waits until one loader run has ended before the frame that takes its result.
    gate->wait_finished(1);
    o.f.frame();
    EXPECT_FALSE(o.a->opening.pending);
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_EQ(o.a->document.loaded()->path, doc);
    EXPECT_FALSE(o.window_shown()) << "the frame that takes the result shows no window";
    EXPECT_TRUE(o.f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()))
        << "the page shows in the next frame, not at the next input or the progress timer";
}

// The loader has already finished when Annuler is clicked. That frame installs the document
// instead of cancelling, and no notice appears.
TEST(OpeningProgress, AResultAlreadyThereBeatsAnnuler) {
    Opening o;
    const auto doc = fixtures::stepped_document(o.f.dir.path, "livre.pdb");
    auto gate = std::make_shared<Gate>();
    o.open(doc, held_by(gate));
    gate->wait_reached();
    o.f.frame();
    o.f.frame();
    gate->let_go();
    gate->wait_finished(1);
    o.click_cancel();
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_FALSE(o.a->notice);
}

TEST(OpeningProgress, AnnulerGivesTheOpeningUpAndSaysWhetherADocumentWasClosed) {
    for (const bool was_showing : {false, true}) {
        SCOPED_TRACE(was_showing ? "a document was shown" : "an empty window");
        Opening o;
        if (was_showing) {
            o.open(o.f.document(fixtures::rich_document()));
            o.f.settle_opening();
            ASSERT_NE(o.a->document.loaded(), nullptr);
        }
        const auto doc = fixtures::stepped_document(o.f.dir.path, "livre.pdb");
        auto gate = std::make_shared<Gate>();
        o.open(doc, held_by(gate));
        gate->wait_reached();
        // Kept so the cancel flag can still be read after the pending opening is dropped.
        const std::shared_ptr<loading::LoadProgress> progress = o.a->opening.pending->progress;
        o.f.frame();
        o.f.frame();
        // Started after the setup, so the only expected line is the one the cancel writes.
        fixtures::LogCapture log;
        o.click_cancel();
        EXPECT_FALSE(o.a->opening.pending);
        EXPECT_TRUE(progress->cancel);
        // Empty even when a document was shown: a plain opening has already closed the earlier
        // document, which is why the notice points to Récents.
        EXPECT_TRUE(o.a->document.empty());
        EXPECT_EQ(o.a->notice, was_showing ? "ouverture de livre.pdb annulée ; le document précédent est fermé "
                                             "(Récents pour le rouvrir)"
                                           : "ouverture de livre.pdb annulée");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"opening of " + doc.native() + " cancelled"});
        gate->let_go();
        gate->wait_finished(1);
        // What the loader still sent goes nowhere.
        o.f.frame();
        EXPECT_TRUE(o.a->document.empty());
    }
}

TEST(Opening, ASecondOpeningReplacesTheFirstWhileItLoads) {
    Opening o;
    const auto first = fixtures::stepped_document(o.f.dir.path, "first.pdb");
    const auto second = o.f.document(fixtures::rich_document(), "second.pdb");
    auto gate = std::make_shared<Gate>();
    fixtures::LogCapture log;
    o.open(first, held_by(gate));
    gate->wait_reached();
    const std::shared_ptr<loading::LoadProgress> first_progress = o.a->opening.pending->progress;
    // The second opening uses the same gate, replacing the first while the first is still held.
    o.open(second, held_by(gate, false));
    // The first loader is told to stop through its progress, and the pending opening now names the
    // second file.
    EXPECT_TRUE(first_progress->cancel);
    EXPECT_EQ(o.a->opening.pending->path, second);
    gate->let_go();
    // Both loader runs must end before the frames that would take their results.
    gate->wait_finished(2);
    o.f.frame();
    o.f.frame();
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_EQ(o.a->document.loaded()->path, second);
    std::vector<std::string> opened;
    for (const std::string& line : log.lines())
        if (line.starts_with("opened ")) opened.push_back(line.substr(0, line.find(" (")));
    EXPECT_EQ(opened, std::vector<std::string>{"opened " + second.native()}) << "only the second was installed";
}

TEST(Opening, ALoaderThatEndsWithoutAnAnswerFailsTheOpening) {
    Opening o;
    const auto doc = o.f.document(fixtures::rich_document());
    loading::LoadHooks never_runs;
    // The spawn hook reports success but never runs the loader, so no answer ever comes. The next
    // frame must notice that the opening ended with nothing.
    never_runs.spawn = [](std::string, std::function<void()>) { return sys::SpawnResult{}; };
    fixtures::LogCapture log;
    o.open(doc, never_runs);
    o.f.frame();
    EXPECT_FALSE(o.a->opening.pending);
    const auto* failed = o.a->document.failed();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "cannot read the file: the opening stopped before its end");
    const std::vector<std::string> lines = log.lines();
    // The failure is logged once, not once per frame.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "cannot open " + doc.native() + ": cannot read the file: the opening stopped before its end"),
              1);
}

TEST(Opening, AThreadThatCannotStartFailsOnTheNextFrame) {
    Opening o;
    const auto doc = o.f.document(fixtures::rich_document());
    loading::LoadHooks refused;
    // Spawning fails with EAGAIN. The opening still looks pending until the next frame turns the
    // error's text into a failure.
    refused.spawn = [](std::string, std::function<void()>) { return sys::SpawnResult{{}, EAGAIN}; };
    o.open(doc, refused);
    EXPECT_TRUE(o.a->opening.pending);
    o.f.frame();
    ASSERT_NE(o.a->document.failed(), nullptr);
    EXPECT_EQ(o.a->document.failed()->error, "cannot read the file: Resource temporarily unavailable");
}

TEST(Opening, ClosingTheDocumentOrTheWindowGivesTheOpeningUpWithoutWaiting) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window closed" : "document closed");
        Opening o;
        const auto doc = fixtures::stepped_document(o.f.dir.path, "livre.pdb");
        auto gate = std::make_shared<Gate>();
        o.open(doc, held_by(gate));
        gate->wait_reached();
        const std::shared_ptr<loading::LoadProgress> progress = o.a->opening.pending->progress;
        if (window) {
            // The app is destroyed while the loader is still held. If destruction waited for the
            // loader, this reset would never return, since the gate opens only afterwards.
            o.a->on_exit();
            o.f.app.reset();
        } else {
            o.f.h.frame({}, [&](ui::Context& ctx) { o.a->close_document(ctx); });
            EXPECT_FALSE(o.a->opening.pending);
        }
        EXPECT_TRUE(progress->cancel);
        // The loader was still held: nothing waited for it.
        gate->let_go();
        gate->wait_finished(1);
        // Only the closed document leaves an app to run a frame with.
        if (!window) {
            o.f.frame();
            EXPECT_TRUE(o.a->document.empty());
        }
    }
}

TEST(Opening, AFailedOrGivenUpJumpLeavesTheHistoryAsItWas) {
    Opening o;
    const auto shown = o.f.document(fixtures::rich_document(), "shown.pdb");
    o.open(shown);
    o.f.settle_opening();
    ASSERT_NE(o.a->document.loaded(), nullptr);
    nav::History before;
    // The history as it stood before the jump.
    before.record({shown, 7}, false);
    // The jump changed the history before it began reading.
    o.a->history = before;
    // Recorded the way the jump itself would, so a restore has something to undo.
    o.a->history.record({shown, 9}, true);
    // Carries `before`, the history that a failed or cancelled jump puts back.
    const app::LoadPurpose::History jump{nav::Position{shown, 9}, before, 0, true};

    // Failed: a notice, the shown document kept, nothing logged.
    fixtures::LogCapture log;
    const auto missing = o.f.dir.path / "missing.pdb";
    o.f.h.frame({}, [&](ui::Context& ctx) { o.a->start_loading(ctx, missing, 0, jump); });
    o.f.settle_opening();
    EXPECT_EQ(o.a->history, before);
    EXPECT_EQ(o.a->notice, "impossible d’ouvrir " + missing.native() + " : cannot read the file: No such file or directory");
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_EQ(o.a->document.loaded()->path, shown);
    EXPECT_TRUE(log.lines().empty());

    // Given up by another opening, or by "Annuler".
    for (const bool by_button : {false, true}) {
        // Moves the history away from `before` again in each round, so the restore is checked
        // anew.
        o.a->history.record({shown, 11}, true);
        const auto far = fixtures::stepped_document(o.f.dir.path, "far.pdb");
        auto gate = std::make_shared<Gate>();
        o.a->opening.hooks = held_by(gate);
        o.f.h.frame({}, [&](ui::Context& ctx) { o.a->start_loading(ctx, far, 0, jump); });
        gate->wait_reached();
        if (by_button) {
            o.f.frame();
            o.f.frame();
            o.click_cancel();
            EXPECT_EQ(o.a->notice, "ouverture de far.pdb annulée");
        } else {
            // Cancelling directly, as a newer opening would, leaves no notice to check.
            o.f.h.frame({}, [&](ui::Context&) { o.a->cancel_opening(); });
        }
        EXPECT_EQ(o.a->history, before) << by_button;
        EXPECT_EQ(o.a->document.loaded()->path, shown) << "a jump keeps the shown document meanwhile";
        gate->let_go();
        gate->wait_finished(1);
    }
}

TEST(Opening, AFailedLinkKeepsTheDocumentAndSaysWhy) {
    Opening o;
    const auto shown = o.f.document(fixtures::rich_document(), "shown.pdb");
    o.open(shown);
    o.f.settle_opening();
    const auto missing = o.f.dir.path / "other.pdb";
    o.f.h.frame({}, [&](ui::Context& ctx) {
        // A link into a missing file. Failure keeps the shown document and only sets a notice.
        o.a->start_loading(ctx, missing, 0, app::LoadPurpose::FollowLink{"page", "anchor", std::nullopt});
    });
    o.f.settle_opening();
    EXPECT_EQ(o.a->notice, "impossible d’ouvrir " + missing.native() + " : cannot read the file: No such file or directory");
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_EQ(o.a->document.loaded()->path, shown);
}

TEST(Opening, AFollowedLinkShowsTheOtherDocumentAndCanGoBack) {
    Opening o;
    const auto shown = o.f.document(fixtures::rich_document(), "shown.pdb");
    o.open(shown);
    o.f.settle_opening();
    const std::optional<nav::Position> from = o.a->current_position();
    ASSERT_TRUE(from);
    const auto other = o.f.document(fixtures::rich_document(), "other.pdb");
    o.f.h.frame({}, [&](ui::Context& ctx) {
        // The page name exists nowhere in the other document, and the link carries the position it
        // was followed from.
        o.a->start_loading(ctx, other, 0, app::LoadPurpose::FollowLink{"nowhere.html", "", from});
    });
    EXPECT_EQ(o.a->document.loaded()->path, shown) << "the shown document stays while the other is read";
    o.f.settle_opening();
    ASSERT_NE(o.a->document.loaded(), nullptr);
    EXPECT_EQ(o.a->document.loaded()->path, other);
    // A missing page falls back to the home page, with a notice naming the page.
    EXPECT_EQ(o.a->notice, "page « nowhere.html » absente : page d’accueil");
    ASSERT_EQ(o.a->history.back.size(), 1u);
    EXPECT_EQ(o.a->history.back[0].position, *from);
    // One back entry at the starting point, marked as lying in another document.
    EXPECT_EQ(o.a->history.back[0].other_document, 1);
}

TEST(Opening, TheConvertersWarningsMakeOneNotice) {
    Opening o;
    const auto text = o.f.dir.path / "notes.txt";
    std::ofstream(text) << "Some notes.\n";
    const auto rich = fixtures::rich_document();
    loading::LoadHooks hooks;
    // A fake converter returning the rich document with two warnings. The first has a "warning: "
    // prefix; the second has a line break and extra spaces.
    hooks.convert = [rich](const std::string&) -> crawl::ConvertResult {
        std::ifstream in(rich, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return crawl::ConvertedDocument{std::move(bytes), {"warning: first one", "second\n   on two lines  "}};
    };
    fixtures::LogCapture log;
    o.open(text, hooks);
    o.f.settle_opening();
    ASSERT_NE(o.a->document.loaded(), nullptr);
    // Warnings are joined with " ; ", the "warning: " prefix is dropped, and whitespace runs
    // become one space with the ends trimmed. "second\n   on two lines  " becomes "second on two
    // lines".
    EXPECT_EQ(o.a->notice, "first one ; second on two lines");
    const std::string contents = log.contents();
    EXPECT_NE(contents.find("warning: first one"), std::string::npos);
    EXPECT_NE(contents.find("second\n   on two lines  "), std::string::npos) << "logged as they came";
}

}  // namespace
