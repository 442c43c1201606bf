// What the frame does with commands: keyboard shortcuts before any widget, the menu
// bar's click once every panel is drawn, the start-up menu, and the full-screen overlay
// with its fade.
#include "app/app.h"

#include "harness.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;

// Frames of the whole window, `dt` seconds apart.
struct Window {
    AppFixture f;

    app::App& open(app::AppStart start = {}) { return f.make_with(std::nullopt, std::move(start)); }
    app::App& open_rich(app::AppStart start = {}) { return f.make_with(fixtures::rich_document(), std::move(start)); }
    ui::FrameOutput frame(std::vector<ui::Event> events = {}, double dt = 1.0 / 60) {
        return f.h.frame(std::move(events), [&](ui::Context& ctx) {
            shell::Frame fr;
            f.app->update(ctx, fr);
        }, dt);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return f.h.ctx.access().find(role, label);
    }
    // A click as assistive technology would make it.
    void activate(const ui::AccessNode& n) { frame({ui::ev::AccessAction{n.id}}); }
};

ui::Event key(ui::Key k, ui::Modifiers m = {}) { return ui::ev::Key{k, m, true, false}; }
constexpr ui::Modifiers CTRL{false, true, false, true};
constexpr ui::Modifiers CTRL_SHIFT{false, true, true, true};

TEST(FrameShortcuts, KeysRunTheirCommandsInOrderEachCheckedAgain) {
    Window w;
    app::App& a = w.open_rich();
    w.frame();
    w.frame({key(ui::Key::T, CTRL_SHIFT), key(ui::Key::F11)});
    EXPECT_TRUE(a.settings.dark);
    EXPECT_NE(a.fullscreen, app::FullScreen::Off);

    // Both presses pass the dispatch against the frame's snapshot (text size step 6); the second
    // finds the smallest step already reached and does nothing.
    a.settings.text_size.step = 6;
    w.frame({key(ui::Key::Minus, CTRL), key(ui::Key::Minus, CTRL)});
    EXPECT_EQ(a.settings.text_size.step, 7);
    w.frame({key(ui::Key::Equals, CTRL_SHIFT), key(ui::Key::Plus, CTRL), key(ui::Key::Num0, CTRL)});
    EXPECT_EQ(a.settings.text_size, config::TextSize{});

    a.document.loaded()->current_page = 0;
    w.frame({key(ui::Key::PageDown, CTRL)});
    EXPECT_EQ(a.document.loaded()->current_page, 1u);
    w.frame({key(ui::Key::G, CTRL)});
    EXPECT_TRUE(a.goto_dialog);
}

TEST(FrameMenus, TheStartUpMenuOpensOnceAndAClickRunsAfterThePanels) {
    Window w;
    app::AppStart start;
    start.open_menu = 3;
    app::App& a = w.open_rich(std::move(start));
    // The bar's first frame only measures it; the menu opens on the next, which draws it.
    w.frame();
    w.frame();
    EXPECT_EQ(a.open_menu, std::nullopt);
    w.settle();
    const auto theme = w.node(ui::AccessRole::MenuItem, "Thème sombre");
    ASSERT_TRUE(theme);
    ASSERT_TRUE(theme->clickable);
    w.activate(*theme);
    EXPECT_TRUE(a.settings.dark);
    w.settle();
    EXPECT_FALSE(w.node(ui::AccessRole::MenuItem, "Thème clair")) << "the menu closed and stays closed";
}

TEST(FrameMenus, ARecentFileOpensAtItsSavedPlace) {
    Window w;
    app::App& a = w.open();
    const std::filesystem::path doc = w.f.document(fixtures::rich_document());
    a.settings.settings.recent = {w.f.dir.path / "gone.pdb", doc};
    w.f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, doc, false); });
    w.f.settle_opening();
    w.f.h.frame({}, [&](ui::Context& ctx) {
        a.document.loaded()->current_page = 2;
        a.close_document(ctx);
    });
    ASSERT_TRUE(a.document.empty());

    a.open_menu = 0;
    w.settle();
    const auto submenu = w.node(ui::AccessRole::MenuItem, "Fichiers récents");
    ASSERT_TRUE(submenu);
    w.frame({uitest::move(ui::center(submenu->rect))});
    w.settle();
    const auto item = w.node(ui::AccessRole::MenuItem, "doc.pdb");
    ASSERT_TRUE(item);
    a.opening.start_page = 1;  // left from an earlier opening: a recent file starts from its saved place
    w.activate(*item);
    w.f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, doc);
    EXPECT_EQ(a.document.loaded()->current_page, 2u);
    EXPECT_EQ(a.opening.start_page, 0u);

    // An index past the list does nothing.
    w.f.h.frame({}, [&](ui::Context& ctx) { a.open_recent(ctx, 2); });
    EXPECT_EQ(a.document.loaded()->path, doc);
}

constexpr std::string_view EXIT = "Quitter le plein écran · Échap";

TEST(FullScreenOverlay, ShownWhileThePointerMovesOrNearsTheTopThenFades) {
    Window w;
    app::App& a = w.open_rich();
    w.frame({uitest::move({500, 400})});
    w.f.h.frame({}, [&](ui::Context& ctx) { a.toggle_fullscreen(ctx); });
    // Entering shows it at once, centred at the top, with no menu or status bar.
    w.frame();
    w.frame();
    ASSERT_TRUE(a.overlay_rect);
    EXPECT_NEAR(ui::center(*a.overlay_rect).x, 500, 1);
    EXPECT_NEAR(a.overlay_rect->min.y, 10, 1);
    EXPECT_TRUE(w.node(ui::AccessRole::Button, EXIT));
    EXPECT_FALSE(w.node(ui::AccessRole::Button, "Fichier"));

    struct Step {
        const char* what;
        std::optional<ui::Pos2> pointer;  // moved there at the step's start
        double seconds;                   // then this long without motion
        bool shown;
    };
    const Step steps[] = {
        {"still 2 s after entering", std::nullopt, 2.0, true},
        {"gone once 2.5 s passed", std::nullopt, 1.0, false},
        {"back when the pointer moves", ui::Pos2{500, 380}, 0.5, true},
        {"gone again after the pointer rests", std::nullopt, 3.0, false},
        {"back in the top band", ui::Pos2{900, 40}, 0.1, true},
        {"stays there while the pointer rests", std::nullopt, 5.0, true},
        {"fades once the pointer leaves both", ui::Pos2{500, 300}, 4.0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.pointer) w.frame({uitest::move(*s.pointer)});
        // Frames a tenth of a second apart, so the fade runs its course.
        for (double t = 0; t < s.seconds; t += 0.1) w.frame({}, 0.1);
        EXPECT_EQ(a.overlay_rect.has_value(), s.shown);
        EXPECT_EQ(w.node(ui::AccessRole::Button, EXIT).has_value(), s.shown);
    }
}

TEST(FullScreenOverlay, ItsExitButtonLeavesFullScreenInTheSameFrame) {
    Window w;
    app::App& a = w.open_rich();
    w.frame();
    w.f.h.frame({}, [&](ui::Context& ctx) { a.toggle_fullscreen(ctx); });
    w.settle();
    const auto exit = w.node(ui::AccessRole::Button, EXIT);
    ASSERT_TRUE(exit);
    // The page buttons follow their commands: on the first page, only "next".
    EXPECT_TRUE(w.node(ui::AccessRole::Button, "Page suivante (Ctrl+Page suiv.)")->clickable);
    EXPECT_FALSE(w.node(ui::AccessRole::Button, "Page précédente (Ctrl+Page préc.)")->clickable);
    const ui::Pos2 p = ui::center(exit->rect);
    w.frame({uitest::move(p)});
    w.frame({uitest::press(p, true)});
    EXPECT_NE(a.fullscreen, app::FullScreen::Off);
    const ui::FrameOutput out = w.frame({uitest::press(p, false)});
    EXPECT_EQ(a.fullscreen, app::FullScreen::Off);
    bool left = false;
    for (const auto& c : out.commands)
        if (const auto* f = std::get_if<ui::vc::Fullscreen>(&c)) left = !f->on;
    EXPECT_TRUE(left);
    w.frame();
    EXPECT_TRUE(w.node(ui::AccessRole::Button, "Fichier")) << "the menu bar is back";
    EXPECT_FALSE(w.node(ui::AccessRole::Button, EXIT));
}

}  // namespace
