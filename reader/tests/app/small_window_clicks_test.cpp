// The small windows' buttons clicked with the pointer, the frames run as the shell runs them
// (one for each read of the window's events, one after a frame with new events, more while
// one is asked for) until the window is idle: the last frame painted no longer shows the
// window the click closed, whichever way the reads split the move, the press and the release.
#include "app/app.h"

#include "harness.h"
#include "support/app_fixture.h"
#include "support/held_loader.h"

#include <gtest/gtest.h>

#include <functional>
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
    bool run_as_the_shell(const std::vector<std::vector<ui::Event>>& reads) {
        for (const auto& events : reads) f.frame(events);
        bool follow_up = !reads.empty();
        for (int i = 0; i < 30; ++i) {
            if (!follow_up && !f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now())) return true;
            follow_up = f.frame().repaint;
        }
        return false;
    }
};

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

}  // namespace
