/*
 * Exercises the full-screen overlay bar, the shared toolbar button helpers, the page context menu
 * and the renderer label by driving them frame by frame through the test harness. Results are read
 * back from the accessibility tree, the frame's cursor and rasterized pictures. The Overlay and
 * PageMenu fixtures each own a harness and build a frame body that draws the widget and records
 * what it reports. Settling runs extra empty frames so layout, hover and tooltips are in place
 * before any lookup. Lookups match whole labels, so the French button and tooltip texts must match
 * the widgets exactly.
 */
#include "app/buttons.h"
#include "app/fullscreen_bar.h"
#include "app/status_bar.h"
#include "view/page_menu.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"
#include "view/icons.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using app::ButtonKind;
using app::Command;
using app::CommandState;

// Builds a loaded, closable document state. The page is zero-based, so document(1, 3) is the
// middle of three pages; progress is a percentage, as the counter cases show (45.4 is shown as "45
// %").
CommandState document(std::uint32_t page, std::uint32_t count, float progress = 0) {
    CommandState s;
    s.document_loaded = s.can_close = true;
    s.current_page = page;
    s.page_count = count;
    s.page_progress = progress;
    return s;
}

// Looks only at the accessibility tree of the last frame and gives nullopt when nothing of that
// role and label was drawn; callers that use -> on it count on the node being there.
std::optional<ui::AccessNode> find(uitest::Harness& h, ui::AccessRole role, std::string_view label) {
    return h.ctx.access().find(role, label);
}

// The move gets a frame of its own so the widget is hovered before the press; press and release
// then share one frame, and the settle lets a reported command be recorded and a closing menu
// leave the tree.
void click_at(uitest::Harness& h, const std::function<void(ui::Context&)>& body, ui::Pos2 p) {
    h.frame({uitest::move(p)}, body);
    h.frame({uitest::press(p, true), uitest::press(p, false)}, body);
    h.settle(body);
}

// Whole accessible labels, shortcut hints included, since find compares the full label.
constexpr const char* PREVIOUS = "Page précédente (Ctrl+Page préc.)";
constexpr const char* NEXT = "Page suivante (Ctrl+Page suiv.)";
constexpr const char* EXIT = "Quitter le plein écran · Échap";

// Fixture around fullscreen_bar: a 700×80 harness, the input state and palette, the command
// reported in the current frame (result) and every command reported so far (results).
struct Overlay {
    uitest::Harness h{{700, 80}};
    CommandState state;
    view::UiPalette palette = view::LIGHT_PALETTE;
    std::optional<Command> result;
    std::vector<Command> results;
    ui::FrameOutput last;
    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            // Cleared each frame so a command counts only in the frame that produced it; without
            // this, one click would be pushed into results again on every later frame.
            result.reset();
            // A fixed origin puts the buttons at the same place every run, which the pixel probes
            // in Pictures depend on.
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            app::fullscreen_bar(ctx, palette, state, result);
            if (result) results.push_back(*result);
        });
    }
    // Four empty frames; the output of the last one is kept for rasterizing.
    void settle() {
        for (int i = 0; i < 4; ++i) last = h.frame({}, body());
    }
};

TEST(FullScreenBar, PageButtonsFollowTheirCommandsRules) {
    struct Case {
        const char* name;
        CommandState state;
        bool previous, next;
    };
    // Previous is clickable only when a page comes before the current one, and Next only when one
    // follows. With zero pages or no document both are off, and exit stays clickable in every
    // case.
    const Case cases[] = {
        {"first page", document(0, 3), false, true},
        {"middle page", document(1, 3), true, true},
        {"last page", document(2, 3), true, false},
        {"single page", document(0, 1), false, false},
        {"zero pages", document(0, 0), false, false},
        {"no document", CommandState{}, false, false},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no hover or state from one case leaks into the next.
        Overlay o;
        o.state = c.state;
        o.settle();
        EXPECT_EQ(find(o.h, ui::AccessRole::Button, PREVIOUS)->clickable, c.previous) << c.name;
        EXPECT_EQ(find(o.h, ui::AccessRole::Button, NEXT)->clickable, c.next) << c.name;
        EXPECT_TRUE(find(o.h, ui::AccessRole::Button, EXIT)->clickable) << c.name;
    }
}

TEST(FullScreenBar, ClicksRecordTheirCodes) {
    Overlay o;
    o.state = document(1, 3);
    o.settle();
    const auto body = o.body();
    // On the middle page both page buttons are enabled, so every click should report; results keep
    // the order of the clicks.
    for (const char* label : {PREVIOUS, NEXT, EXIT}) click_at(o.h, body, ui::center(find(o.h, ui::AccessRole::Button, label)->rect));
    EXPECT_EQ(o.results, (std::vector<Command>{Command::PreviousPage, Command::NextPage, Command::FullScreen}));

    // A disabled button keeps its hover text but never records anything.
    Overlay first;
    first.state = document(0, 3);
    first.settle();
    // Copied out because its rectangle is still needed after later frames rebuild the tree.
    const auto prev = *find(first.h, ui::AccessRole::Button, PREVIOUS);
    const auto fbody = first.body();
    // Hovers in one frame, then reads the tooltip and cursor from the next empty frame.
    first.h.frame({uitest::move(ui::center(prev.rect))}, fbody);
    const ui::FrameOutput out = first.h.frame({}, fbody);
    EXPECT_TRUE(find(first.h, ui::AccessRole::Tooltip, PREVIOUS));
    EXPECT_EQ(out.cursor, ui::CursorIcon::Default) << "no pointing hand over a disabled button";
    click_at(first.h, fbody, ui::center(prev.rect));
    EXPECT_TRUE(first.results.empty());

    const auto exit = *find(first.h, ui::AccessRole::Button, EXIT);
    first.h.frame({uitest::move(ui::center(exit.rect))}, fbody);
    const ui::FrameOutput over_exit = first.h.frame({}, fbody);
    // The exit tooltip differs from the exit button's accessible label: it names F11 as well as
    // Escape.
    EXPECT_TRUE(find(first.h, ui::AccessRole::Tooltip, "Quitter le plein écran (Échap, F11)"));
    EXPECT_EQ(over_exit.cursor, ui::CursorIcon::PointingHand);
}

TEST(FullScreenBar, Pictures) {
    for (bool dark : {false, true}) {
        Overlay o;
        o.palette = view::palette(dark);
        // Page 1 of 1 250 at 37.5 % puts a counter with grouped digits into the pictures.
        o.state = document(0, 1250, 37.5f);
        fixtures::use_palette_colours(o.palette);
        o.settle();
        // The pointer on the exit button shows its hover text in the picture.
        o.h.frame({uitest::move(ui::center(find(o.h, ui::AccessRole::Button, EXIT)->rect))}, o.body());
        o.settle();
        // Rasterizes the last settled frame over the whole 700×80 harness area.
        const gfx::ColorImage img = fixtures::rasterize(*o.last.draw_data, *o.h.ctx.text().fonts, {{0, 0}, {700, 80}});
        fixtures::write_picture(dark ? "fullscreen_bar_dark" : "fullscreen_bar_light", img);
        const auto exit = *find(o.h, ui::AccessRole::Button, EXIT);
        // The exit button is a soft-accent pill: its middle-left is the accent background.
        EXPECT_EQ(fixtures::pixels_unlike(img, {{exit.rect.min.x + 8, exit.rect.min.y + 14}, {exit.rect.min.x + 12, exit.rect.min.y + 18}},
                                          o.palette[view::Tone::AccentSoft], 2),
                  0);
        // The label and padding make the pill wider than 150 points, while its height is exactly
        // 32.
        EXPECT_GT(exit.rect.width(), 150);
        EXPECT_EQ(exit.rect.height(), 32);
    }
}

TEST(Buttons, PageCounterAndCounts) {
    struct Count {
        std::uint64_t n;
        const char* text;
    };
    // format_count puts a space between each group of three digits, across the whole 64-bit range.
    for (const Count& c : {Count{0, "0"}, Count{999, "999"}, Count{1000, "1 000"}, Count{1234, "1 234"},
                           Count{1234567, "1 234 567"}, Count{std::numeric_limits<std::uint64_t>::max(), "18 446 744 073 709 551 615"}})
        EXPECT_EQ(app::format_count(c.n), c.text);

    CommandState none;
    struct Case {
        CommandState state;
        const char* text;
    };
    // The page is shown one-based, and the percentage rounds an exact half to the even number (0.5
    // to 0, 2.5 to 2, 3.5 to 4). The 0xFFFFFFFF case shows that adding one to the page does not
    // wrap at 32 bits. With no pages or no document, dashes stand in for the numbers and no
    // percentage is shown.
    const Case cases[] = {
        {document(0, 1, 100), "Page 1 / 1 · 100 %"},
        {document(2, 120, 45.4f), "Page 3 / 120 · 45 %"},
        {document(999, 1250, 0.5f), "Page 1 000 / 1 250 · 0 %"},  // an exact half goes to the even number
        {document(0, 3, 2.5f), "Page 1 / 3 · 2 %"},
        {document(0, 3, 3.5f), "Page 1 / 3 · 4 %"},
        {document(0xFFFFFFFF, 0xFFFFFFFF, 0), "Page 4 294 967 296 / 4 294 967 295 · 0 %"},
        {document(0, 0, 0), "Page — / —"},
        {none, "Page — / —"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::page_counter_text(c.state), c.text);
}

TEST(Buttons, HalfStrengthAndWidths) {
    // These cases fit halving every channel, alpha too, with a half rounded up: (c + 1) / 2 gives
    // 255 to 128, 107 to 54, 3 to 2 and 2 to 1.
    EXPECT_EQ(app::half_strength({255, 255, 255, 255}), (gfx::Color32{128, 128, 128, 128}));
    EXPECT_EQ(app::half_strength({14, 107, 92, 255}), (gfx::Color32{7, 54, 46, 128}));
    EXPECT_EQ(app::half_strength({0, 1, 2, 3}), (gfx::Color32{0, 1, 1, 2}));

    uitest::Harness h;
    h.frame({}, [&](ui::Context& ctx) {
        // The plain width less 24 leaves the width of the text alone; the other kinds are checked
        // against it. Outlined with a 16-point icon adds 16 + 6 + 24, and the soft-accent pill
        // adds 28.
        const float text = app::toolbar_button_width(ctx, app::NO_ICON, 0, "A+", 13, 0, ButtonKind::Plain) - 24;
        EXPECT_GT(text, 5);
        // Kind 1 without an icon has no padding and is never narrower than its least width.
        EXPECT_FLOAT_EQ(app::toolbar_button_width(ctx, app::NO_ICON, 0, "A+", 13, 32, ButtonKind::Outlined), 32);
        EXPECT_FLOAT_EQ(app::toolbar_button_width(ctx, app::NO_ICON, 0, "A+", 13, 0, ButtonKind::Outlined), text);
        EXPECT_FLOAT_EQ(app::toolbar_button_width(ctx, view::Icon::SEARCH, 16, "A+", 13, 0, ButtonKind::Outlined), 16 + 6 + 24 + text);
        EXPECT_FLOAT_EQ(app::toolbar_button_width(ctx, app::NO_ICON, 0, "A+", 13, 0, ButtonKind::SoftAccentPill), 28 + text);
    });
}

// A disabled plain button shows its icon faint and no hover fill; a disabled accent button
// keeps its fill at half strength.
TEST(Buttons, DisabledLooks) {
    // Two disabled 36×32 buttons with the same icon: plain at (10, 10) and accent at (100, 10).
    const view::UiPalette& p = view::LIGHT_PALETTE;
    uitest::Harness h({200, 100});
    auto body = uitest::Harness::in_window([&](ui::Context& ctx) {
        ui::Ui ui(ctx);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        app::icon_button(ui, p, 36, 32, view::Icon::FULL_SCREEN, 16, ButtonKind::Plain, false, "Plein");
        ImGui::SetCursorScreenPos(ImVec2(100, 10));
        app::icon_button(ui, p, 36, 32, view::Icon::FULL_SCREEN, 16, ButtonKind::Accent, false, "Accent");
    });
    fixtures::use_palette_colours(p);
    h.settle(body);
    h.frame({uitest::move({12, 12})}, body);  // on the plain button's corner
    const ui::FrameOutput out = h.frame({}, body);
    const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *h.ctx.text().fonts, {{0, 0}, {200, 100}});
    fixtures::write_picture("buttons_disabled", img);
    // The hovered corner keeps the surface colour, so the disabled plain button draws no hover
    // fill.
    EXPECT_EQ(fixtures::pixels_unlike(img, {{11, 11}, {18, 18}}, p[view::Tone::Surface], 1), 0) << "no hover fill";
    // The icon's strokes (1.2 points wide at 16) in the faint text colour.
    EXPECT_LT(fixtures::pixels_unlike(img, {{20, 18}, {36, 34}}, p[view::Tone::FaintText], 24), 16 * 16 - 10) << "a faint icon";
    // Every one of the 256 pixels under the icon is more than 60 away from the normal text colour.
    EXPECT_EQ(fixtures::pixels_unlike(img, {{20, 18}, {36, 34}}, p[view::Tone::Text], 60), 16 * 16) << "nothing in the text colour";
    // Accent at half strength over the white window: halfway between the accent and white.
    const auto halfway = [](std::uint8_t c) { return static_cast<std::uint8_t>((c + 255) / 2); };
    const gfx::Color32 half{halfway(p[view::Tone::Accent].r), halfway(p[view::Tone::Accent].g), halfway(p[view::Tone::Accent].b), 255};
    // The probe lies inside the accent button, clear of its icon.
    EXPECT_EQ(fixtures::pixels_unlike(img, {{104, 14}, {108, 18}}, half, 3), 0);
    EXPECT_TRUE(find(h, ui::AccessRole::Tooltip, "Plein")) << "the hover text still shows";
}

// ---- page context menu

struct PageMenu {
    // Fixture around page_context_menu. clicked stands for the page view's record of the secondary
    // click, position is the menu's own position, and selection switches between an empty range
    // and the range 10 to 20.
    uitest::Harness h;
    view::PageMenuAction action;
    pageview::ContextMenuState clicked;
    std::uint32_t position = 0;
    bool selection = false;
    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            // The popup is opened only on the first frame; opening it on every frame would bring
            // it back after an item is chosen, and the closing check would fail.
            if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("page-menu");
            if (ImGui::BeginPopup("page-menu")) {
                view::page_context_menu(ctx, action, position, clicked,
                                        selection ? pageview::SelectionRange{true, 10, 20} : pageview::SelectionRange{});
                ImGui::EndPopup();
            }
        });
    }
    // Labels of the menu items in the current tree; the list is empty once the popup has closed.
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == ui::AccessRole::MenuItem) out.push_back(n.label);
        return out;
    }
};

TEST(PageContextMenu, ItemsAndActions) {
    struct Case {
        const char* name;
        pageview::ContextMenuState clicked;  // the page view's record of the secondary click
        std::uint32_t position;
        bool selection;
        const char* item;
        view::PageMenuAction want;
    };
    // Each expected action copies clicked, except that its last field takes the menu's position:
    // in the third case 80 replaces 75. A copy keeps only its kind, with zeroed fields.
    const Case cases[] = {
        {"outside the selection: the clicked place", {0, 10, 20, 75}, 75, true, "Créer un signet ici", {0, 10, 20, 75}},
        {"inside the selection: its start, labelled from it", {1, 10, 20, 10}, 10, true, "Créer un signet ici", {1, 10, 20, 10}},
        {"the menu's position wins", {0, 10, 20, 75}, 80, true, "Créer un signet ici", {0, 10, 20, 80}},
        {"copy", {0, 10, 20, 75}, 75, true, "Copier la sélection", {2, 0, 0, 0}},
        {"no selection", {0, 0, 0, 33}, 33, false, "Créer un signet ici", {0, 0, 0, 33}},
    };
    for (const Case& c : cases) {
        PageMenu m;
        m.clicked = c.clicked;
        m.position = c.position;
        m.selection = c.selection;
        const auto body = m.body();
        m.h.settle(body);
        // Two items with a selection (bookmark and copy), one without.
        EXPECT_EQ(m.items().size(), c.selection ? 2u : 1u) << c.name;
        // Opening and settling alone must not choose an action.
        EXPECT_EQ(m.action.kind, view::PageMenuAction::NONE) << c.name;
        const auto item = find(m.h, ui::AccessRole::MenuItem, c.item);
        ASSERT_TRUE(item) << c.name;
        click_at(m.h, body, ui::center(item->rect));
        EXPECT_EQ(m.action.kind, c.want.kind) << c.name;
        // For a copy only the kind is compared, not its fields.
        if (c.want.kind != view::PageMenuAction::COPY_SELECTION) {
            EXPECT_EQ(m.action, c.want) << c.name;
        }
        EXPECT_TRUE(m.items().empty()) << c.name << ": the menu closed";
    }
}

// Runs once with an empty description and once with a non-empty one.
TEST(RendererLabel, HoverShowsTheDescription) {
    for (const char* description : {"", "llvmpipe (LLVM 15.0.6, 256 bits) (Gl)"}) {
        uitest::Harness h({300, 60});
        auto body = uitest::Harness::in_window([&](ui::Context& ctx) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            app::renderer_label(ctx, view::LIGHT_PALETTE, description);
        });
        h.settle(body);
        h.frame({uitest::move({20, 16})}, body);
        h.settle(body);
        std::size_t tooltips = 0;
        for (const auto& n : h.ctx.access().nodes()) tooltips += n.role == ui::AccessRole::Tooltip;
        // Exactly one tooltip for a non-empty description, and none at all for an empty one.
        EXPECT_EQ(tooltips, *description ? 1u : 0u) << description;
        if (*description) {
            EXPECT_TRUE(find(h, ui::AccessRole::Tooltip, description));
        }
    }
}

}  // namespace
