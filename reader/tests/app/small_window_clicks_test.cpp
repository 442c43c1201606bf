// The small windows' buttons clicked with the pointer, the frames run as the shell runs them
// (one for each read of the window's events, one after a frame with new events, more while
// one is asked for) until the window is idle: the last frame painted no longer shows the
// window the click closed, whichever way the reads split the move, the press and the release.
#include "app/app.h"

#include "harness.h"
#include "support/app_fixture.h"
#include "support/held_loader.h"
#include "support/long_page.h"
#include "support/typed_keys.h"
#include "ui/scroll_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;

struct Window {
    AppFixture f;
    std::shared_ptr<fixtures::Gate> gate;  // holds the loader of an opening in progress

    ~Window() {
        if (gate) {
            gate->let_go();
            gate->wait_finished(1);
        }
    }
    app::App& app() { return *f.app; }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return f.h.ctx.access().find(role, label);
    }
    // The button of that label in `window` (another window may have one of the same name).
    std::optional<ui::AccessNode> button_in(const ui::Rect& window, std::string_view label) {
        for (const ui::AccessNode& n : f.h.ctx.access().nodes())
            if (n.role == ui::AccessRole::Button && n.label == label && window.contains(ui::center(n.rect))) return n;
        return std::nullopt;
    }
    // Frames as the shell runs them after these reads; false when the window never became idle.
    // `each_frame` looks at every one of them.
    bool run_as_the_shell(const std::vector<std::vector<ui::Event>>& reads, const std::function<void()>& each_frame = {}) {
        for (const auto& events : reads) {
            f.frame(events);
            if (each_frame) each_frame();
        }
        return settle(!reads.empty(), each_frame);
    }
    // Frames as the shell runs them after one that asked for a follow-up or not.
    bool settle(bool follow_up, const std::function<void()>& each_frame = {}) {
        for (int i = 0; i < 30; ++i) {
            if (!follow_up && !f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now())) return true;
            follow_up = f.frame().repaint;
            if (each_frame) each_frame();
        }
        return false;
    }
};

// Every label and button the frame drew: what a person reads on the screen.
std::vector<std::string> shown_labels(Window& w) {
    std::vector<std::string> labels;
    for (const ui::AccessNode& n : w.f.h.ctx.access().nodes()) labels.push_back(n.label);
    return labels;
}

// The toolbar's page counter as the last frame drew it.
std::optional<ui::AccessNode> page_counter(Window& w) {
    std::optional<ui::AccessNode> counter;
    for (const ui::AccessNode& n : w.f.h.ctx.access().nodes())
        if (n.role == ui::AccessRole::Button && n.label.starts_with("Page ") && n.label.find(" / ") != std::string::npos)
            counter = n;
    return counter;
}

std::optional<ui::AccessNode> labelled(Window& w, std::string_view starts) {
    for (const ui::AccessNode& n : w.f.h.ctx.access().nodes())
        if (n.label.starts_with(starts)) return n;
    return std::nullopt;
}

struct SmallWindow {
    const char* title;
    const char* button;
    std::function<void(Window&)> open;
    std::function<bool(Window&)> closed;  // the App's own record of it
};

TEST(SmallWindowClicks, TheLastFramePaintedNoLongerShowsTheWindowAButtonClosed) {
    const auto with_document = [](Window& w) { w.f.make_with(fixtures::rich_document()); };
    const SmallWindow windows[] = {
        {"Informations du document", "Fermer",
         [&](Window& w) {
             with_document(w);
             w.app().run_command(w.f.h.ctx, app::Command::DocumentInfo);
         },
         [](Window& w) { return w.app().info_request == app::CLOSED; }},
        {"À propos de Quorvin Reader", "Fermer",
         [](Window& w) {
             w.f.make_with(std::nullopt);
             w.app().run_command(w.f.h.ctx, app::Command::About);
         },
         [](Window& w) { return w.app().info_request == app::CLOSED; }},
        {"Aller à", "Annuler",
         [&](Window& w) {
             with_document(w);
             w.app().run_command(w.f.h.ctx, app::Command::GoTo);
         },
         [](Window& w) { return !w.app().goto_dialog; }},
        {"Lien courriel", "Terminé",
         [](Window& w) {
             w.f.make_with(std::nullopt);
             w.app().shell_open_allowed = false;
             w.app().show_link_dialog("mailto:a@b.fr");
         },
         [](Window& w) { return !w.app().link_address; }},
        {"Ouverture", "Annuler",
         [](Window& w) {
             w.f.settle_openings = false;
             w.f.make_with(std::nullopt);
             w.gate = std::make_shared<fixtures::Gate>();
             w.app().opening.hooks = fixtures::held_by(w.gate);
             const auto doc = fixtures::stepped_document(w.f.dir.path, "livre.pdb");
             w.f.h.frame({}, [&](ui::Context& ctx) { w.app().open_document(ctx, doc, false); });
             w.gate->wait_reached();
         },
         [](Window& w) { return !w.app().opening.pending; }},
        {"Associer les fichiers .pdb", "Plus tard",
         [](Window& w) {
             app::AppStart start;
             start.dialog_assoc = true;
             w.f.make_with(std::nullopt, std::move(start));
         },
         [](Window& w) { return !w.app().propose_association; }},
    };
    // How the shell reads the move, the press and the release: at once, the move first, the
    // release last, each alone; or the press and release alone, the pointer resting on the
    // button since reads before.
    struct Split {
        bool rests;
        std::vector<int> reads;
    };
    const Split splits[] = {{false, {3}}, {false, {1, 2}}, {false, {2, 1}}, {false, {1, 1, 1}}, {true, {2}}, {true, {1, 1}}};
    for (const SmallWindow& sw : windows) {
        for (std::size_t s = 0; s < std::size(splits); ++s) {
            SCOPED_TRACE(std::string(sw.title) + " « " + sw.button + " », split " + std::to_string(s));
            Window w;
            sw.open(w);
            // Placed where it stays (the Go-to window moves once it has measured itself).
            for (int i = 0; i < 4; ++i) w.f.frame();
            ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
            const auto window = w.node(ui::AccessRole::Window, sw.title);
            ASSERT_TRUE(window);
            const auto button = w.button_in(window->rect, sw.button);
            ASSERT_TRUE(button);
            const ui::Pos2 at = ui::center(button->rect);
            if (splits[s].rests) {
                ASSERT_TRUE(w.run_as_the_shell({{uitest::move(at)}}));
            }
            std::vector<ui::Event> events{uitest::press(at, true), uitest::press(at, false)};
            if (!splits[s].rests) events.insert(events.begin(), uitest::move(at));
            std::vector<std::vector<ui::Event>> reads;
            auto next = events.begin();
            for (const int n : splits[s].reads) {
                reads.emplace_back(next, next + n);
                next += n;
            }
            EXPECT_TRUE(w.run_as_the_shell(reads)) << "the window becomes idle";
            EXPECT_TRUE(sw.closed(w)) << "the click was taken";
            EXPECT_FALSE(w.node(ui::AccessRole::Window, sw.title)) << "and the last frame painted shows it";
        }
    }
}

// The Go-to window is placed from the height it measured in the frame before: the frame that
// first measures it asks for the one that shows it where it stays, opened by a key or a click.
TEST(SmallWindowClicks, TheGoToWindowIsShownWhereItStaysOnceIdle) {
    ui::Modifiers ctrl;
    ctrl.ctrl = ctrl.command = true;
    const std::vector<std::vector<ui::Event>> openings[] = {
        {{uitest::key(ui::Key::G, true, ctrl)}, {uitest::key(ui::Key::G, false, ctrl)}},
        {{uitest::key(ui::Key::G, true, ctrl), uitest::key(ui::Key::G, false, ctrl)}},
    };
    for (std::size_t o = 0; o <= std::size(openings); ++o) {
        SCOPED_TRACE("opening " + std::to_string(o));
        Window w;
        w.f.make_with(fixtures::rich_document());
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
        if (o < std::size(openings)) {
            ASSERT_TRUE(w.run_as_the_shell(openings[o]));
        } else {
            // The toolbar's page counter, clicked with its move.
            for (int i = 0; i < 4; ++i) w.f.frame();
            std::optional<ui::AccessNode> counter;
            for (const ui::AccessNode& n : w.f.h.ctx.access().nodes())
                if (n.role == ui::AccessRole::Button && n.label.starts_with("Page ") && n.label.find(" / ") != std::string::npos) counter = n;
            ASSERT_TRUE(counter);
            const ui::Pos2 at = ui::center(counter->rect);
            ASSERT_TRUE(counter->clickable) << counter->label;
            ASSERT_TRUE(w.run_as_the_shell({{uitest::move(at), uitest::press(at, true), uitest::press(at, false)}}));
        }
        const auto idle = w.node(ui::AccessRole::Window, "Aller à");
        ASSERT_TRUE(idle) << "the key or the click opened it";
        for (int i = 0; i < 4; ++i) w.f.frame();
        const auto settled = w.node(ui::AccessRole::Window, "Aller à");
        ASSERT_TRUE(settled);
        EXPECT_EQ(idle->rect, settled->rect) << "the idle window showed it where it stays";
    }
}

// The page counter's hover text is never drawn over the Go-to window its click opened, in any
// frame the shell paints while the pointer rests on the counter; it comes back once the pointer
// has left the counter and come onto it again. So too when an access action opened it.
TEST(SmallWindowClicks, TheCounterClickedShowsNoHoverTextOverTheGoToWindow) {
    constexpr std::string_view HOVER = "Aller à une page (Ctrl+G)";
    // The pointer resting on the counter before the click, or coming with it; the press and the
    // release in one read or two; or the counter activated by an access action.
    const struct {
        bool rests;
        bool one_read;
        bool access = false;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rests ? "resting" : "coming") + (c.one_read ? ", one read" : ", two reads") +
                     (c.access ? ", access action" : ""));
        Window w;
        w.f.make_with(fixtures::rich_document());
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
        for (int i = 0; i < 4; ++i) w.f.frame();
        const std::optional<ui::AccessNode> counter = page_counter(w);
        ASSERT_TRUE(counter);
        const ui::Pos2 at = ui::center(counter->rect);
        std::vector<ui::Event> press{uitest::press(at, true)}, release{uitest::press(at, false)};
        if (c.rests) {
            ASSERT_TRUE(w.run_as_the_shell({{uitest::move(at)}}));
            ASSERT_TRUE(w.node(ui::AccessRole::Tooltip, HOVER)) << "shown before the click";
        } else {
            press.insert(press.begin(), uitest::move(at));
        }
        std::vector<std::vector<ui::Event>> reads{press, release};
        if (c.one_read) {
            press.insert(press.end(), release.begin(), release.end());
            reads = {press};
        }
        if (c.access) reads = {{ui::ev::AccessAction{counter->id}}};
        int shown = 0, covered = 0;
        ASSERT_TRUE(w.run_as_the_shell(reads, [&] {
            if (!w.node(ui::AccessRole::Window, "Aller à")) return;
            ++shown;
            for (const ui::AccessNode& n : w.f.h.ctx.access().nodes()) covered += n.role == ui::AccessRole::Tooltip;
        }));
        EXPECT_GT(shown, 0) << "the click opened the window";
        EXPECT_EQ(covered, 0) << "hover texts drawn over it in " << covered << " of " << shown << " frames";
        ASSERT_TRUE(w.node(ui::AccessRole::Window, "Aller à"));

        ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move(at)}}));
        EXPECT_TRUE(w.node(ui::AccessRole::Tooltip, HOVER)) << "back once the pointer came again";
    }
}

}  // namespace

namespace {

// A page of 1 500 paragraphs, far taller than the window: a jump into it settles over frames.
void open_long_page(Window& w, app::AppStart start = {}) {
    const testsupport::Bytes bytes = testsupport::long_page_document(1500);
    const std::filesystem::path file = w.f.dir.write("long.pdb", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    start.settings_path = w.f.settings_file();
    start.document = file;
    w.f.make(std::move(start));
}

// The window at rest shows what a later frame would: nothing changed after it was drawn.
void expect_the_rest_frame_is_current(Window& w) {
    const std::vector<std::string> idle = shown_labels(w);
    for (int i = 0; i < 3; ++i) w.f.frame();
    EXPECT_EQ(idle, shown_labels(w)) << "what the idle window showed was not the window's state";
}

// A jump by Go-to's "Aller" or by a click in the scroll bar's track moves the view over
// several frames; the counter in the toolbar is drawn before the view settles. Once the
// frames stop, the last one painted shows where the view stands.
TEST(ShownWithoutEvents, TheCounterShowsWhereAJumpSettledOnceIdle) {
    for (const bool by_track : {false, true}) {
        SCOPED_TRACE(by_track ? "track" : "Aller");
        Window w;
        open_long_page(w);
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
        const auto before = page_counter(w);
        ASSERT_TRUE(before);
        EXPECT_EQ(before->label, "Page 1 / 1 · 0 %");
        ui::Pos2 at;
        if (by_track) {
            // The page area's bar runs down the window's right edge; a click below the thumb.
            at = {1000 - ui::ScrollArea::BAR_WIDTH / 2, 500};
        } else {
            w.app().run_command(w.f.h.ctx, app::Command::GoTo);
            for (int i = 0; i < 4; ++i) w.f.frame();
            ASSERT_TRUE(w.app().goto_dialog);
            std::vector<ui::Event> typed;
            fixtures::type_text(typed, "60 %");
            ASSERT_TRUE(w.run_as_the_shell({typed}));
            ASSERT_EQ(w.app().goto_dialog->text, "60 %");
            const auto window = w.node(ui::AccessRole::Window, "Aller à");
            ASSERT_TRUE(window);
            const auto go = w.button_in(window->rect, "Aller");
            ASSERT_TRUE(go);
            at = ui::center(go->rect);
        }
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move(at), uitest::press(at, true), uitest::press(at, false)}}));
        EXPECT_FALSE(w.app().goto_dialog) << "the click was taken";
        const auto counter = page_counter(w);
        ASSERT_TRUE(counter);
        EXPECT_NE(counter->label, before->label) << "the jump moved the view";
        if (!by_track) {
            EXPECT_EQ(counter->label, "Page 1 / 1 · 60 %");
        }
        expect_the_rest_frame_is_current(w);
    }
}

// A window whose settings saves fail until `failures` attempts were made, on a clock of its own.
struct SavingWindow : Window {
    const fixtures::FakeClock clock;
    int attempts = 0;

    explicit SavingWindow(int failures = std::numeric_limits<int>::max()) {
        app::AppStart start;
        start.clock = clock.source();
        f.make_with(std::nullopt, std::move(start));
        app().settings.settings_writer = [this, failures](const std::filesystem::path&, const config::Settings&,
                                                          const config::SettingsText&) {
            return ++attempts <= failures ? EROFS : 0;
        };
    }
    auto wake() { return f.h.ctx.repaint_handle().deadline(); }
    // The shell wakes at the deadline and runs a frame with no event, which satisfies it.
    bool frame_at_the_wake(std::chrono::nanoseconds later) {
        const auto due = wake();
        clock.advance(later);
        if (due) f.h.ctx.repaint_handle().frame_started(*due);
        return f.frame().repaint;
    }
};

const std::string SAVE_FAILED = "réglages non enregistrés : Read-only file system (nouvel essai dans 2 s)";

// A save that fails on its own, with no input: the frame that ran it shows its notice, and the
// retry it sets wakes the window at its time.
TEST(ShownWithoutEvents, AFailedSaveIsShownAndItsRetryWakesTheWindow) {
    SavingWindow w;
    ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));

    w.app().schedule_settings_save();
    w.f.frame();  // the frame of the change that scheduled it
    ASSERT_TRUE(w.wake()) << "the pending save wakes the window";
    EXPECT_NEAR(std::chrono::duration<double>(*w.wake() - ui::RepaintHandle::Clock::now()).count(), 1.5, 0.25);
    ASSERT_TRUE(w.run_as_the_shell({}));
    EXPECT_EQ(w.attempts, 0);

    const bool follow_up = w.frame_at_the_wake(std::chrono::milliseconds(1500));
    EXPECT_EQ(w.attempts, 1);
    EXPECT_TRUE(labelled(w, SAVE_FAILED)) << "the frame that ran the save shows its failure";
    ASSERT_TRUE(w.wake()) << "the retry wakes the window";
    EXPECT_NEAR(std::chrono::duration<double>(*w.wake() - ui::RepaintHandle::Clock::now()).count(), 2.0, 0.25);
    ASSERT_TRUE(w.settle(follow_up));
    EXPECT_TRUE(labelled(w, SAVE_FAILED)) << "and the idle window still shows it";

    w.frame_at_the_wake(std::chrono::seconds(2));
    EXPECT_EQ(w.attempts, 2) << "the retry is made at its time";
    ASSERT_TRUE(w.wake()) << "and the next one is set";
    EXPECT_NEAR(std::chrono::duration<double>(*w.wake() - ui::RepaintHandle::Clock::now()).count(), 4.0, 0.25);
}

// Failed saves then one written at its retry: the frame woken for that retry no longer shows
// the failure's notice, which would now tell something false. A notice shown since the failure
// tells of something else and stays.
TEST(ShownWithoutEvents, ASaveWrittenAtItsRetryTakesTheFailuresNoticeAway) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another notice since" : "the failure's notice shown");
        SavingWindow w(2);
        ASSERT_TRUE(w.run_as_the_shell({{uitest::move({2, 690})}}));
        w.app().schedule_settings_save();
        w.f.frame();
        ASSERT_TRUE(w.run_as_the_shell({}));
        w.frame_at_the_wake(std::chrono::milliseconds(1500));
        ASSERT_EQ(w.attempts, 1);
        ASSERT_TRUE(labelled(w, SAVE_FAILED));
        if (replaced) {
            w.app().notice = "signet ajouté";
            ASSERT_TRUE(w.run_as_the_shell({}));
        }
        const std::string shown = replaced ? "signet ajouté" : SAVE_FAILED;
        ASSERT_TRUE(w.settle(w.frame_at_the_wake(std::chrono::seconds(2))));
        ASSERT_EQ(w.attempts, 2);
        EXPECT_TRUE(labelled(w, shown)) << "a second failure leaves the notice as it is";

        const bool follow_up = w.frame_at_the_wake(std::chrono::seconds(4));
        ASSERT_EQ(w.attempts, 3);
        EXPECT_FALSE(w.app().settings.save_pending) << "the retry wrote the settings";
        EXPECT_FALSE(labelled(w, "réglages non enregistrés")) << "in the frame woken for the retry";
        EXPECT_EQ(static_cast<bool>(labelled(w, "signet ajouté")), replaced);
        ASSERT_TRUE(w.settle(follow_up));
        EXPECT_FALSE(w.wake()) << "nothing left to retry";
        EXPECT_EQ(w.app().notice, replaced ? std::optional<std::string>("signet ajouté") : std::nullopt);
    }
}

}  // namespace
