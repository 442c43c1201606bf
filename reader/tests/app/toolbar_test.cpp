/*
 * Drives app::toolbar on its own inside a test window through Bar. Bar holds the command state,
 * the find bar, the palette and the MenuAction slot that the toolbar writes into, and draws one
 * frame per call. Buttons are found by their accessible label, which for the icon buttons includes
 * the shortcut. They are then hovered or clicked with synthetic pointer events followed by
 * settling frames. The tests cover the one-or-two-row layout rule, which buttons are enabled in
 * each state, the command each click records, the search field's focus, Enter and Escape handling,
 * the options popup and the match counter.
 */
#include "app/toolbar.h"

#include "app/buttons.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using app::Command;
using app::CommandState;
using app::MenuAction;

// Accessible labels of the toolbar's buttons, used to find them in the accessibility tree.
constexpr const char* HOME = "Accueil du document (Alt+Début)";
constexpr const char* BACK = "Précédent dans l’historique (Alt+←)";
constexpr const char* FORWARD = "Suivant dans l’historique (Alt+→)";
constexpr const char* PREVIOUS = "Page précédente (Ctrl+Page préc.)";
constexpr const char* NEXT = "Page suivante (Ctrl+Page suiv.)";
constexpr const char* FIND_NEXT = "Rechercher le suivant (F3, Maj+F3 : précédent)";
constexpr const char* THEME_LIGHT = "Thème clair (Ctrl+Maj+T)";
constexpr const char* THEME_DARK = "Thème sombre (Ctrl+Maj+T)";
constexpr const char* FULL = "Plein écran";
constexpr const char* LARGER = "A+";
// U+2212, the minus sign rather than a hyphen, must match the button's label exactly.
constexpr const char* SMALLER = "A\u2212";

// A loaded document with history available in both directions, so that in these tests only the
// page bounds and the search text decide what is enabled.
CommandState document(std::uint32_t page, std::uint32_t count, float progress = 0) {
    CommandState s;
    s.document_loaded = s.can_close = true;
    s.current_page = page;
    s.page_count = count;
    s.page_progress = progress;
    s.history_back = s.history_forward = true;
    return s;
}

// The toolbar alone in a window `width` points wide (8 points of padding each side).
struct Bar {
    // The harness window is `width` points wide and 200 high.
    explicit Bar(float width = 1280) : h({width, 200}) {}
    uitest::Harness h;
    CommandState state;
    app::FindBar find;
    MenuAction action;
    view::UiPalette palette = view::LIGHT_PALETTE;
    int escapes = 0;  // frames that saw escape_pressed, cleared after each as the frame does
    ui::FrameOutput last;

    // escape_pressed is counted and then cleared after each frame, so `escapes` counts frames that
    // reported Escape, not key presses.
    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            ui::Ui ui(ctx);
            app::toolbar(ui, palette, state, find, action);
            if (find.escape_pressed) ++escapes;
            find.escape_pressed = false;
        });
    }
    // The last output is kept for its cursor and draw data.
    ui::FrameOutput frame(std::vector<ui::Event> events = {}) { return last = h.frame(std::move(events), body()); }
    void settle() {
        // Four frames, so the state set between calls is drawn and any popup has opened or closed.
        for (int i = 0; i < 4; ++i) frame();
    }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return h.ctx.access().find(role, label);
    }
    ui::AccessNode button(std::string_view label) {
        const auto n = node(ui::AccessRole::Button, label);
        EXPECT_TRUE(n) << label;
        return n.value_or(ui::AccessNode{});
    }
    // The pointer moves first so the button is hovered, then press and release come in one frame,
    // then settle() lets the click take effect.
    void click(ui::Pos2 p) {
        frame({uitest::move(p)});
        frame({uitest::press(p, true), uitest::press(p, false)});
        settle();
    }
    // The tooltip appears on the frame after the one that moved the pointer.
    void hover(ui::Pos2 p) {
        frame({uitest::move(p)});
        frame();
    }
    bool tooltip(std::string_view text) { return node(ui::AccessRole::Tooltip, text).has_value(); }
    // The field counts as focused when the context wants keyboard input.
    bool field_focused() { return h.ctx.wants_keyboard_input(); }
    std::string field_text() { return field().label; }
    // Returns the first text field in the tree, and fails the test when there is none.
    ui::AccessNode field() {
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == ui::AccessRole::TextField) return n;
        ADD_FAILURE() << "no search field";
        return {};
    }
};

// The row's left part ends with the page group: its right end, 3 points past the next-page button.
float after_page_group(Bar& b) { return b.button(NEXT).rect.max.x + 3 + 12; }

// The full-screen button stays at the right end, so its top tells whether the right part wrapped
// to a second row.
bool one_row(Bar& b) { return b.button(FULL).rect.min.y < 40; }

TEST(Toolbar, OneRowOrTwoAtTheRoomRule) {
    // Where the page group ends does not depend on the window's width.
    Bar wide;
    // The page group's end is measured once in the wide window and reused for the narrower windows
    // below.
    wide.state = document(0, 3, 100);
    wide.settle();
    ASSERT_TRUE(one_row(wide));
    const float group_end = after_page_group(wide);

    // The room left after the page group: exactly 480 keeps one row, less gives two.
    for (const auto& [room, rows] : {std::pair{480.0f, 1}, std::pair{479.0f, 2}, std::pair{600.0f, 1}, std::pair{200.0f, 2}}) {
        // The window is the page group's end plus the room plus 8 points of right padding. For
        // example, room 480 leaves exactly 480 points and still gives one row.
        Bar b(group_end + room + 8);
        b.state = document(0, 3, 100);
        b.settle();
        EXPECT_EQ(one_row(b) ? 1 : 2, rows) << room;
        // The second row stands 12 below the first, right-aligned like the first.
        EXPECT_NEAR(b.button(FULL).rect.max.x, group_end + room, 0.01f) << room;
        if (rows == 2) {
            EXPECT_EQ(b.button(FULL).rect.min.y, 8 + 40 + 12 + 2) << room;
        }
    }
}

// The rows are decided by the counter's widest text rather than its current one, so the same room
// gives the same row count at 5, 45 and 100 %.
TEST(Toolbar, TheWidestCounterIsReservedSoTheRowsNeverFlicker) {
    Bar wide;
    wide.state = document(0, 3, 100);
    wide.settle();
    const float group_end_100 = after_page_group(wide);
    // Just enough room at 100 %: one row for every progress; just too little: two for every one.
    for (const auto& [room, rows] : {std::pair{480.5f, 1}, std::pair{479.5f, 2}}) {
        for (const float progress : {5.0f, 45.0f, 100.0f}) {
            Bar b(group_end_100 + room + 8);
            b.state = document(0, 3, progress);
            b.settle();
            EXPECT_EQ(one_row(b) ? 1 : 2, rows) << room << " at " << progress << " %";
        }
    }
    EXPECT_TRUE(app::view_group_fits(480, 30, 30));
    EXPECT_FALSE(app::view_group_fits(490, 41, 30));
}

TEST(Toolbar, WhatIsEnabledWithoutADocumentAndWithOnePage) {
    struct Case {
        const char* name;
        CommandState state;
        bool history, previous, counter, next, find_next;
    };
    CommandState none;
    CommandState one = document(0, 1, 100);
    CommandState searching = document(1, 3);
    searching.search_text = true;
    // With no document, no navigation or search button is enabled. With one page, history and the
    // counter are enabled but previous and next are not. Find-next needs search text.
    const Case cases[] = {
        {"no document", none, false, false, false, false, false},
        {"one page", one, true, false, true, false, false},
        {"middle page, search text", searching, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b;
        b.state = c.state;
        b.settle();
        EXPECT_EQ(b.button(BACK).clickable, c.history);
        EXPECT_EQ(b.button(FORWARD).clickable, c.history);
        EXPECT_EQ(b.button(HOME).clickable, c.history);
        EXPECT_EQ(b.button(PREVIOUS).clickable, c.previous);
        EXPECT_EQ(b.button(NEXT).clickable, c.next);
        EXPECT_EQ(b.button(app::page_counter_text(c.state)).clickable, c.counter);
        EXPECT_EQ(b.button(FIND_NEXT).clickable, c.find_next);
        // Full screen, search options and the theme button are enabled in every state.
        for (const char* always : {FULL, "Aa"}) EXPECT_TRUE(b.button(always).clickable) << always;
        EXPECT_TRUE(b.button(THEME_DARK).clickable);
    }

    // The counter without a document keeps its hover text, and a disabled click does nothing.
    Bar b;
    b.settle();
    // Without a document, the counter reads "Page — / —".
    const ui::AccessNode counter = b.button("Page — / —");
    b.hover(ui::center(counter.rect));
    EXPECT_TRUE(b.tooltip("Aller à une page (Ctrl+G)"));
    // A disabled counter keeps its tooltip but leaves the default cursor.
    EXPECT_EQ(b.last.cursor, ui::CursorIcon::Default);
    b.click(ui::center(counter.rect));
    b.click(ui::center(b.button(BACK).rect));
    // Clicking the disabled counter or Back records no action.
    EXPECT_EQ(b.action.kind, MenuAction::Kind::None);
}

TEST(Toolbar, ThemeTooltipAndTextSizeLimits) {
    struct Case {
        bool dark;
        std::uint8_t step;
        const char* theme;
        bool larger, smaller;
    };
    // In these cases, step 0 leaves only A− enabled, step 7 only A+, and step 3 both. The theme
    // button names the theme it switches to: THEME_DARK while light.
    for (const Case& c : {Case{false, 0, THEME_DARK, false, true}, Case{true, 7, THEME_LIGHT, true, false},
                          Case{false, 3, THEME_DARK, true, true}}) {
        SCOPED_TRACE(c.theme);
        Bar b;
        b.state = document(0, 2);
        b.state.dark = c.dark;
        b.state.text_size.step = c.step;
        b.palette = view::palette(c.dark);
        b.settle();
        b.hover(ui::center(b.button(c.theme).rect));
        EXPECT_TRUE(b.tooltip(c.theme));
        EXPECT_EQ(b.button(LARGER).clickable, c.larger);
        EXPECT_EQ(b.button(SMALLER).clickable, c.smaller);
        // Never narrower than high.
        EXPECT_EQ(b.button(LARGER).rect.width(), 36);
        EXPECT_GE(b.button(SMALLER).rect.width(), 36);
    }
}

TEST(Toolbar, ClicksRecordTheirCommandAndWinOverAnEarlierAction) {
    struct Case {
        const char* button;
        Command command;
    };
    // The counter's label at page index 1 of 3 with 0 % progress is "Page 2 / 3 · 0 %".
    for (const Case& c : {Case{HOME, Command::Home}, Case{BACK, Command::Back}, Case{FORWARD, Command::Forward},
                          Case{PREVIOUS, Command::PreviousPage}, Case{NEXT, Command::NextPage},
                          Case{"Page 2 / 3 · 0 %", Command::GoTo}, Case{FULL, Command::FullScreen},
                          Case{THEME_DARK, Command::Theme}, Case{LARGER, Command::LargerText},
                          Case{SMALLER, Command::SmallerText}}) {
        Bar b;
        b.state = document(1, 3);
        // Step 3 is one where both text-size buttons are enabled, so their clicks register.
        b.state.text_size.step = 3;
        b.settle();
        // The menu bar recorded its item earlier in the frame: the toolbar's click replaces it.
        b.action = MenuAction::run(Command::Quit);
        b.click(ui::center(b.button(c.button).rect));
        EXPECT_EQ(b.action, MenuAction::run(c.command)) << c.button;
    }
    Bar idle;
    idle.state = document(1, 3);
    idle.action = MenuAction::open_recent(2);
    idle.settle();
    // Settling without a click must not clear an action set elsewhere.
    EXPECT_EQ(idle.action, MenuAction::open_recent(2)) << "no click leaves the slot alone";
}

TEST(Toolbar, FocusRequestSelectsTheWholeQuery) {
    Bar b;
    b.state = document(0, 3);
    b.find.query = "alpha";
    b.settle();
    EXPECT_FALSE(b.field_focused());
    // Requesting focus selects the whole query, so the typed "beta" replaces "alpha".
    b.find.focus_request = true;
    b.settle();
    EXPECT_FALSE(b.find.focus_request) << "taken by the toolbar";
    EXPECT_TRUE(b.field_focused());
    b.frame({ui::ev::Text{"beta"}});
    b.settle();
    EXPECT_EQ(b.find.query, "beta") << "typing replaced the selected query";

    // Asked again while the field already has the focus: the same.
    // The x comes after End: it reaches the field in the next frame.
    b.frame({uitest::key(ui::Key::End), ui::ev::Text{"x"}});
    b.frame({});
    EXPECT_EQ(b.find.query, "betax");
    // The request is repeated while the field already has focus: it selects everything again, so
    // "g" replaces "betax".
    b.find.focus_request = true;
    b.settle();
    b.frame({ui::ev::Text{"g"}});
    b.settle();
    EXPECT_EQ(b.find.query, "g");
    EXPECT_EQ(b.field_text(), "g");
}

TEST(Toolbar, EnterStepsThroughHitsAndKeepsTheFocus) {
    struct Case {
        const char* query;
        ui::Modifiers mods;
        Command command;
    };
    // The modifiers with the third flag set give Shift+Enter, which records FindPrevious. An empty
    // query still gives FindNext on Enter.
    for (const Case& c : {Case{"abc", {}, Command::FindNext}, Case{"abc", {false, false, true, false}, Command::FindPrevious},
                          Case{"", {}, Command::FindNext}}) {
        SCOPED_TRACE(c.command == Command::FindNext ? "Enter" : "Shift+Enter");
        Bar b;
        b.state = document(0, 3);
        b.find.query = c.query;
        b.find.focus_request = true;
        b.settle();
        ASSERT_TRUE(b.field_focused());
        b.frame({uitest::key(ui::Key::Enter, true, c.mods), uitest::key(ui::Key::Enter, false, c.mods)});
        EXPECT_EQ(b.action, MenuAction::run(c.command));
        // The action is cleared so the next check sees only what later frames record.
        b.action = {};
        b.settle();
        EXPECT_TRUE(b.field_focused()) << "the field has the focus again";
        EXPECT_EQ(b.action.kind, MenuAction::Kind::None) << "one press, one command";
        // The next press yields the command again.
        b.frame({uitest::key(ui::Key::Enter, true, c.mods), uitest::key(ui::Key::Enter, false, c.mods)});
        EXPECT_EQ(b.action, MenuAction::run(c.command));
    }
}

TEST(Toolbar, EscapeInTheFieldIsReportedOnceAndKeepsTheQuery) {
    Bar b;
    b.state = document(0, 3);
    b.find.focus_request = true;
    b.settle();
    b.frame({ui::ev::Text{"typed"}});
    // Escape after typing is reported once. It keeps the query and takes the focus away from the
    // field.
    b.frame({uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
    b.settle();
    EXPECT_EQ(b.escapes, 1);
    EXPECT_EQ(b.find.query, "typed");
    EXPECT_FALSE(b.field_focused());
    // Escape elsewhere is not the field's.
    b.frame({uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
    b.settle();
    EXPECT_EQ(b.escapes, 1);
}

TEST(Toolbar, OptionsToggleAndColourTheButton) {
    Bar b;
    b.state = document(0, 3);
    // A palette from the test fixtures, used for the pixel count against its accent colour.
    fixtures::use_palette_colours(b.palette);
    b.settle();
    const ui::AccessNode aa = b.button("Aa");
    b.hover(ui::center(aa.rect));
    EXPECT_TRUE(b.tooltip("Options de recherche"));
    // Counts the pixels inside the "Aa" button that are within 40 of the accent colour, by
    // subtracting the unlike pixels from the button's area.
    const auto accent_pixels = [&] {
        const gfx::ColorImage img = fixtures::rasterize(*b.last.draw_data, *b.h.ctx.text().fonts, {{0, 0}, {1280, 200}});
        const int total = int(aa.rect.width()) * int(aa.rect.height());
        return total - fixtures::pixels_unlike(img, aa.rect, b.palette[view::Tone::Accent], 40);
    };
    // The pointer moves far off the button so hover colour does not count as accent.
    b.frame({uitest::move({5, 150})});
    b.settle();
    EXPECT_EQ(accent_pixels(), 0) << "both options off: secondary text";

    // Clicking "Aa" opens the options popup. Clicking "Mot entier" turns whole-word on and sets
    // options_changed.
    b.click(ui::center(aa.rect));
    const auto word = b.node(ui::AccessRole::Button, "Mot entier");
    ASSERT_TRUE(word) << "the popup is open";
    b.click(ui::center(word->rect));
    EXPECT_TRUE(b.find.whole_word);
    EXPECT_FALSE(b.find.case_sensitive);
    EXPECT_TRUE(b.find.options_changed);
    b.find.options_changed = false;
    // Escape closes the popup.
    b.frame({uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
    b.frame({uitest::move({5, 150})});
    b.settle();
    EXPECT_FALSE(b.node(ui::AccessRole::Button, "Mot entier")) << "the popup closed";
    EXPECT_GT(accent_pixels(), 3) << "an option on: the accent";
    // The flag was cleared by hand and closing the popup does not set it again.
    EXPECT_FALSE(b.find.options_changed) << "set only by a change";

    b.click(ui::center(aa.rect));
    // A second click on "Mot entier" turns whole-word off and sets options_changed once more.
    b.click(ui::center(b.node(ui::AccessRole::Button, "Mot entier")->rect));
    EXPECT_FALSE(b.find.whole_word);
    EXPECT_TRUE(b.find.options_changed);
    b.frame({uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
    b.frame({uitest::move({5, 150})});
    b.settle();
    EXPECT_EQ(accent_pixels(), 0) << "both off again";
}

TEST(Toolbar, CounterShowsOnlyWhenSet) {
    Bar b;
    b.state = document(0, 3);
    b.settle();
    // With find.counter empty, no counter label is drawn.
    EXPECT_FALSE(b.node(ui::AccessRole::Label, "3 / 12"));
    b.find.counter = "3 / 12";
    b.settle();
    EXPECT_TRUE(b.node(ui::AccessRole::Label, "3 / 12"));
}

}  // namespace
