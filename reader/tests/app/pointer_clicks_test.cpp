// Clicks as touchpad taps, remote desktops and tools send them: the pointer's move, the press and
// the release together, or split across frames however the window reads them. Each lands once
// on what is under the pointer, from wherever the pointer was.
#include "app/app.h"

#include "harness.h"
#include "sidebar/rows.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;
using sidebar::SidebarTab;

constexpr const char* NEXT_PAGE = "Page suivante (Ctrl+Page suiv.)";

// The App with the crafted document, the side panel shown.
struct Window {
    AppFixture f;

    app::App& app() { return *f.app; }
    void settle() {
        for (int i = 0; i < 4; ++i) f.frame();
    }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) { return f.last_node(role, label); }
    ui::Pos2 centre_of(ui::AccessRole role, std::string_view label) {
        const auto n = node(role, label);
        EXPECT_TRUE(n) << label;
        return n ? ui::center(n->rect) : ui::Pos2{};
    }
    gfx::Rect link() {
        const auto& rects = app().document.loaded()->current_ready()->link_rects;
        EXPECT_FALSE(rects.empty());
        return rects.empty() ? gfx::Rect{} : rects[0].rect;
    }
};

std::size_t count_starting(const std::vector<std::string>& lines, std::string_view start) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

struct Target {
    const char* what;
    ui::PointerButton button;
    std::function<void(Window&)> prepare;          // the window's state before the pointer comes
    std::function<ui::Pos2(Window&)> from, to;     // where the pointer rests, where it clicks
    std::function<void(Window&, const fixtures::LogCapture&)> landed_once;
};

TEST(PointerClicks, AClickWithItsMoveLandsOnceWhateverTheFrameSplit) {
    const auto on_page = [](Window& w) {
        const gfx::Rect l = w.link();
        return ui::Pos2{ui::center(l).x, l.max.y + 40};
    };
    const Target targets[] = {
        {"a side-panel tab, from another tab", ui::PointerButton::Primary,
         [](Window& w) { w.app().settings.settings.tab = SidebarTab::Sommaire; },
         [](Window& w) { return w.centre_of(ui::AccessRole::Button, "Sommaire"); },
         [](Window& w) { return w.centre_of(ui::AccessRole::Button, "Récents"); },
         [](Window& w, const fixtures::LogCapture&) { EXPECT_EQ(w.app().settings.settings.tab, SidebarTab::Recents); }},
        {"the toolbar's next page, from the page", ui::PointerButton::Primary, nullptr, on_page,
         [](Window& w) { return w.centre_of(ui::AccessRole::Button, NEXT_PAGE); },
         [](Window& w, const fixtures::LogCapture&) { EXPECT_EQ(w.app().document.loaded()->current_page, 1u); }},
        {"a link of the page, from its text", ui::PointerButton::Primary, nullptr, on_page,
         [](Window& w) { return ui::center(w.link()); },
         [](Window&, const fixtures::LogCapture& log) { EXPECT_EQ(count_starting(log.lines(), "link 0 of page 0: "), 1u); }},
        {"a bookmark row's menu, from the page", ui::PointerButton::Secondary,
         [](Window& w) {
             w.app().add_bookmark(0, std::string("Début"));
             w.app().settings.settings.tab = SidebarTab::Signets;
         },
         on_page, [](Window& w) { return w.centre_of(ui::AccessRole::Button, "Début"); },
         [](Window& w, const fixtures::LogCapture&) { EXPECT_TRUE(w.node(ui::AccessRole::MenuItem, "Renommer")); }},
        {"a recent row's menu, from a tab", ui::PointerButton::Secondary,
         [](Window& w) { w.app().settings.settings.tab = SidebarTab::Recents; },
         [](Window& w) { return w.centre_of(ui::AccessRole::Button, "Signets"); },
         [](Window& w) { return w.centre_of(ui::AccessRole::Button, "doc.pdb"); },
         [](Window& w, const fixtures::LogCapture&) {
             EXPECT_TRUE(w.node(ui::AccessRole::MenuItem, "Retirer de la liste"));
             EXPECT_FALSE(w.app().notice);
         }},
    };
    for (const Target& t : targets) {
        // Frames of the move, press and release: all in one, split in two either way, one
        // each, the press and release with no move of their own, and the pointer back where
        // it came from right after (the fourth event).
        const std::vector<std::vector<int>> splits = {{3}, {1, 2}, {2, 1}, {1, 1, 1}, {-2}, {-1, -1}, {4}, {1, 3}, {2, 2}};
        for (std::size_t s = 0; s < splits.size(); ++s) {
            SCOPED_TRACE(std::string(t.what) + ", split " + std::to_string(s));
            const fixtures::LogCapture log;
            Window w;
            w.f.make_with(fixtures::rich_document());
            ASSERT_NE(w.app().document.loaded(), nullptr);
            if (t.prepare) t.prepare(w);
            w.settle();
            const ui::Pos2 from = t.from(w), to = t.to(w);
            w.f.frame({uitest::move(from)});
            w.settle();
            std::vector<ui::Event> events{uitest::move(to), uitest::press(to, true, t.button), uitest::press(to, false, t.button),
                                          uitest::move(from)};
            if (splits[s][0] < 0) events.erase(events.begin());
            auto next = events.begin();
            for (const int n : splits[s]) {
                w.f.frame({next, next + std::abs(n)});
                next += std::abs(n);
            }
            for (int i = 0; i < 10 && w.f.h.ctx.held_events() > 0; ++i) w.f.frame();
            w.settle();
            t.landed_once(w, log);
        }
    }
}

// A link followed again where the pointer rests, the window idle between the clicks as the
// shell leaves it (frames only while one is asked for), its move away and back split across
// frames at any point, the second click inside or past the double-click time.
TEST(PointerClicks, ALinkClickedAgainWhereThePointerRestsIsFollowedEachTime) {
    // How many of the move away, the move back, the press and the release each frame takes.
    const std::vector<std::vector<int>> splits = {{4},          {1, 3},       {2, 2},       {3, 1},
                                                  {1, 1, 2},    {1, 2, 1},    {2, 1, 1},    {1, 1, 1, 1}};
    struct Gap {
        double seconds;  // from the first click's frames to the second click's
        int count;       // the second click's count: a double click, or a click of its own
    };
    const Gap gaps[] = {{0, 2}, {0.4, 1}};
    for (const Gap& gap : gaps) {
        for (std::size_t s = 0; s < splits.size(); ++s) {
            SCOPED_TRACE("gap " + std::to_string(gap.seconds) + ", split " + std::to_string(s));
            const fixtures::LogCapture log;
            Window w;
            w.f.h.resize({1200, 900});  // the page fits: nothing to scroll
            // Its link leads to a heading of the same page, too near the end to scroll to.
            for (const char* file : {"sample.css", "blue.png", "diamond.gif", "gradient.jpg", "red.bmp"})
                w.f.document(std::filesystem::path(QR_SAMPLE_DIR) / file, file);
            app::AppStart start;
            start.settings_path = w.f.settings_file();
            start.document = w.f.document(std::filesystem::path(QR_SAMPLE_DIR) / "sample.html", "sample.html");
            w.f.make(std::move(start));
            ASSERT_NE(w.app().document.loaded(), nullptr);
            // The frames the shell would run: those asked for, none more.
            const auto idle = [&] {
                for (int i = 0; i < 20; ++i) {
                    const ui::FrameOutput out = w.f.frame();
                    if (!out.repaint && !w.f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now())) break;
                }
            };
            w.settle();
            const gfx::Rect l = w.link();
            const ui::Pos2 away{ui::center(l).x, l.max.y + 40}, on = ui::center(l);
            w.f.frame({uitest::move(on)});
            idle();
            for (std::size_t click = 1; click <= 2; ++click) {
                const std::vector<ui::Event> events{uitest::move(away), uitest::move(on), uitest::press(on, true),
                                                    uitest::press(on, false)};
                auto next = events.begin();
                for (const int n : splits[s]) {
                    w.f.frame({next, next + n});
                    next += n;
                }
                idle();
                EXPECT_EQ(count_starting(log.lines(), "link 0 of page 0: "), click);
                w.f.h.time += gap.seconds;
            }
            EXPECT_EQ(ImGui::GetIO().MouseClickedLastCount[0], gap.count);
        }
    }
}

}  // namespace
