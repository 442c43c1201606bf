// The window's own input on headless frames with synthetic events: what the Escape key
// acts on, dropped files, zoom gestures and the scroll keys, and that what these steps
// take never reaches a widget.
#include "app/app.h"

#include "layout/fonts.h"
#include "layout/metrics.h"
#include "support/app_fixture.h"
#include "support/held_loader.h"
#include "support/typed_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using app::Command;
using app::EscapeTarget;
using fixtures::AppFixture;
using fixtures::Gate;
using fixtures::held_by;

ui::Event key(ui::Key k, ui::Modifiers m = {}) { return ui::ev::Key{k, m, true, false}; }
// The third field marks a press; the release events built further down pass false there. ALT sets
// the first modifier flag and SHIFT the third, in ui::Modifiers' own field order.
constexpr ui::Modifiers SHIFT{false, false, true, false};
constexpr ui::Modifiers ALT{true, false, false, false};

// Counts the Key events for `k` still in the frame's input, pressed or released and with any
// modifiers. A count of zero after the App's update means the App took every such event, so no
// widget will see it.
std::size_t presses_left(const ui::Context& ctx, ui::Key k) {
    const auto& events = ctx.input().events;
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const ui::Event& e) {
        const auto* p = std::get_if<ui::ev::Key>(&e);
        return p != nullptr && p->key == k;
    }));
}

// One App frame; `after` looks at the frame's input as the widgets would find it.
ui::FrameOutput frame(AppFixture& f, std::vector<ui::Event> events, const std::function<void(ui::Context&)>& after = {},
                      std::vector<std::string> dropped = {}) {
    // Each call builds its raw input from nothing, so no event, dropped file or screen size
    // carries over from the previous frame.
    ui::RawInput raw;
    raw.events = std::move(events);
    raw.dropped_files = std::move(dropped);
    // The fixture's clock is advanced before it is copied, so every frame gets a time one sixtieth
    // of a second later than the last.
    raw.time = f.h.time += 1.0 / 60;
    // A fixed 1000 by 700 screen keeps the layout, and so the viewport height used by the scroll
    // tests, the same in every frame.
    raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1000, 700});
    f.h.ctx.begin_frame(std::move(raw));
    shell::Frame shell_frame;
    // The shell frame is local and dropped; the window commands the tests check come back in the
    // FrameOutput that end_frame returns.
    f.app->update(f.h.ctx, shell_frame);
    // `after` runs between the App's update and end_frame, so it sees exactly the events the App
    // left for the widgets.
    if (after) after(f.h.ctx);
    return f.h.ctx.end_frame();
}

// Searches the accessibility tree of the last frame built, so a frame has to run after a menu
// opens or closes before this reflects it.
bool menu_item_shown(AppFixture& f, std::string_view label) {
    return f.h.ctx.access().find(ui::AccessRole::MenuItem, label).has_value();
}

// ---------------------------------------------------------------------------
// Escape
// ---------------------------------------------------------------------------

// A window without a document whose openings wait at the loader's first step.
struct Held {
    // The fixture, the App it made and the gate that holds the loader; the gate is shared with the
    // loader's hooks, so it outlives a cancelled opening.
    AppFixture f;
    app::App* a = nullptr;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // With openings not settled by the fixture, an opening stays pending until the test lets the
    // gate go; the window starts with no document.
    Held() {
        f.settle_openings = false;
        a = &f.make_with(std::nullopt);
    }
    // Lets the loader go so it does not stay blocked after the test, and waits for it only when an
    // opening actually reached the gate.
    ~Held() {
        gate->let_go();
        if (gate->reached) gate->wait_finished(1);
    }
    // The hooks are set before the opening starts so the loader stops at its first step; after
    // wait_reached, `opening.pending` holds until the gate is let go.
    void start_opening() {
        a->opening.hooks = held_by(gate);
        f.h.frame({}, [&](ui::Context& ctx) { a->open_document(ctx, fixtures::stepped_document(f.dir.path, "livre.pdb"), false); });
        gate->wait_reached();
    }
};

// Each row sets up some of a menu, a dialog, an opening and full screen, then sends one Escape;
// the rows read in priority order, menu first, then dialogs, the opening, full screen.
TEST(EscapeKey, TheFirstRowThatAppliesTakesTheKey) {
    struct Case {
        const char* what;
        bool menu, dialog, opening, fullscreen;
        ui::Modifiers modifiers;
        EscapeTarget target;
        bool taken;
        // What is left after the frame.
        bool menu_after, dialog_after, opening_after, fullscreen_after;
    };
    const ui::Modifiers none{};
    const ui::Modifiers ctrl = ui::Modifiers::ctrl_only();
    // The four trailing flags are checked one frame after the Escape frame, once whatever it
    // closed has had a frame to disappear.
    const Case cases[] = {
        {"a menu keeps the key from everything else", true, true, true, false, none, EscapeTarget::Popup, false,
         false, true, true, false},
        {"every open dialog closes; the opening goes on", false, true, true, true, none, EscapeTarget::Dialogs, true,
         false, false, true, true},
        {"the opening is given up; full screen stays", false, false, true, true, none, EscapeTarget::Opening, true,
         false, false, false, true},
        {"full screen ends", false, false, false, true, none, EscapeTarget::FullScreen, true, false, false, false,
         false},
        {"with Shift, all the same", false, false, false, true, SHIFT, EscapeTarget::FullScreen, true, false, false,
         false, false},
        {"with Ctrl the key is not taken", false, true, true, true, ctrl, EscapeTarget::Dialogs, false, false, true,
         true, true},
        {"nothing to act on", false, false, false, false, none, EscapeTarget::Nothing, false, false, false, false,
         false},
    };
    // A fresh window for each row, so nothing one row opened or closed is still there in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held w;
        app::App& a = *w.a;
        if (c.opening) w.start_opening();
        // Any value other than CLOSED shows the options window; the tests compare against CLOSED
        // only.
        if (c.dialog) a.options_dialog = 2;
        if (c.fullscreen) a.fullscreen = app::FullScreen::FromNormal;
        // One frame so the windows set up above are built before the menu opens or the Escape
        // arrives.
        frame(w.f, {});
        if (c.menu) {
            a.open_menu = 0;
            frame(w.f, {});
            frame(w.f, {});
            // Guards the row's premise: without the menu really shown, the Popup target would not
            // be tested.
            ASSERT_TRUE(menu_item_shown(w.f, "Quitter"));
        }
        std::size_t left = 0;
        // The count is taken inside the Escape frame, after the App's update, which is where a
        // widget would look for the key.
        const ui::FrameOutput out =
            frame(w.f, {key(ui::Key::Escape, c.modifiers)}, [&](ui::Context& ctx) { left = presses_left(ctx, ui::Key::Escape); });
        EXPECT_EQ(a.escape_target, c.target);
        EXPECT_EQ(a.escape_taken, c.taken);
        // A taken Escape is removed from the input; one that is not taken stays there exactly
        // once.
        EXPECT_EQ(left, c.taken ? 0u : 1u) << "a taken key never reaches a widget; any other does";
        // The frame after Escape, so the closings it caused show in the state and the
        // accessibility tree.
        frame(w.f, {});
        EXPECT_EQ(menu_item_shown(w.f, "Quitter"), c.menu_after);
        EXPECT_EQ(a.options_dialog != app::CLOSED, c.dialog_after);
        EXPECT_EQ(a.opening.pending.has_value(), c.opening_after);
        EXPECT_EQ(a.fullscreen != app::FullScreen::Off, c.fullscreen_after);
        // Leaving full screen must also reach the window through a Fullscreen command with `on`
        // false in the Escape frame's own output.
        if (c.target == EscapeTarget::FullScreen && c.taken) {
            // Left at once: the window is told in the same frame.
            const bool told = std::any_of(out.commands.begin(), out.commands.end(), [](const ui::ViewportCommand& v) {
                const auto* fs = std::get_if<ui::vc::Fullscreen>(&v);
                return fs != nullptr && !fs->on;
            });
            EXPECT_TRUE(told);
        }
        if (c.target == EscapeTarget::Opening) {
            // Cancelling an opening leaves a notice naming the file that was being opened.
            EXPECT_EQ(a.notice, "ouverture de livre.pdb annulée");
        }
    }
}

// Options and information windows are both open over a held opening; the Escapes for the dialogs
// must not reach the opening.
TEST(EscapeKey, ADialogClosedByEscapeNeverCancelsTheOpeningButTheNextEscapeDoes) {
    Held w;
    app::App& a = *w.a;
    w.start_opening();
    a.options_dialog = 2;
    // Zero is not CLOSED, so this opens an information window as well as the options window.
    a.info_request = 0;
    // Two presses in one frame are one Escape for the dialogs.
    frame(w.f, {key(ui::Key::Escape), key(ui::Key::Escape)});
    EXPECT_EQ(a.options_dialog, app::CLOSED);
    EXPECT_EQ(a.info_request, app::CLOSED);
    EXPECT_TRUE(a.opening.pending);
    frame(w.f, {});
    EXPECT_TRUE(a.opening.pending);
    // The opening's progress window is what the next Escape acts on.
    EXPECT_TRUE(w.f.h.ctx.access().find(ui::AccessRole::Window, "Ouverture")) << "the progress window still shows";
    frame(w.f, {key(ui::Key::Escape)});
    EXPECT_FALSE(a.opening.pending);
    EXPECT_FALSE(w.f.h.ctx.access().find(ui::AccessRole::Window, "Ouverture"));
    // The loader finishes only after the cancellation, so its result arrives for an opening that
    // is no longer pending.
    w.gate->let_go();
    w.gate->wait_finished(1);
    frame(w.f, {});
    EXPECT_TRUE(a.document.empty()) << "the late result is dropped";
}

// For each kind of window below Go-to, the first Escape closes only Go-to and the next one reaches
// the window below.
TEST(EscapeKey, TheGoToWindowClosesAloneOverEachOtherWindow) {
    struct Case {
        const char* what;
        std::function<void(Held&)> open;
        std::function<bool(const app::App&)> is_open;
    };
    // Each row gives a way to open one window and a test that it is still open.
    const Case cases[] = {
        {"options", [](Held& w) { w.a->options_dialog = 2; }, [](const app::App& a) { return a.options_dialog != app::CLOSED; }},
        {"information", [](Held& w) { w.a->info_request = static_cast<std::uint8_t>(config::InfoKind::About); }, [](const app::App& a) { return a.info_request != app::CLOSED; }},
        {"link", [](Held& w) { w.a->link_address = "https://example.org/"; },
         [](const app::App& a) { return a.link_address.has_value(); }},
        // Not answered "Plus tard" by the Escape meant for Go-to.
        {"association proposal", [](Held& w) { w.a->propose_association = true; },
         [](const app::App& a) { return a.propose_association; }},
        {"opening", [](Held& w) { w.start_opening(); }, [](const app::App& a) { return a.opening.pending.has_value(); }},
        {"full screen", [](Held& w) { w.a->fullscreen = app::FullScreen::FromNormal; },
         [](const app::App& a) { return a.fullscreen != app::FullScreen::Off; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held w;
        app::App& a = *w.a;
        c.open(w);
        // Go-to is opened after the other window, so it sits on top of it.
        a.goto_dialog = app::GoToDialog{};
        // Sends one Escape, then up to 20 empty frames while the context still holds events back,
        // so held input is spent before the checks; the bound keeps the loop finite.
        const auto escape = [&] {
            frame(w.f, {key(ui::Key::Escape)});
            for (int i = 0; i < 20 && w.f.h.ctx.held_events() > 0; ++i) frame(w.f, {});
        };
        // Two empty frames so both windows are built before the first Escape.
        frame(w.f, {});
        frame(w.f, {});
        ASSERT_TRUE(c.is_open(a));
        escape();
        EXPECT_EQ(a.escape_target, EscapeTarget::GoTo);
        EXPECT_FALSE(a.goto_dialog);
        frame(w.f, {});
        EXPECT_TRUE(c.is_open(a)) << "the window under Go-to stays";
        // The next Escape is the other window's.
        escape();
        frame(w.f, {});
        EXPECT_FALSE(c.is_open(a));
    }
}

// ---------------------------------------------------------------------------
// Typing after a shortcut
// ---------------------------------------------------------------------------

// Sends `events` in frames of `size` events (0: all in one), then frames until nothing waits.
void deliver(AppFixture& f, const std::vector<ui::Event>& events, std::size_t size) {
    // A size of 0 puts every event in one frame; otherwise frames carry `size` events, the last
    // one fewer, as 9 events in frames of 4 go 4, 4 and 1.
    const std::size_t step = size == 0 ? events.size() : size;
    for (std::size_t i = 0; i < events.size(); i += step)
        frame(f, {events.begin() + std::ptrdiff_t(i), events.begin() + std::ptrdiff_t(std::min(events.size(), i + step))});
    // Up to 100 empty frames drain events the context held back; the expectation then checks none
    // are left, and the final frame lets their effects show.
    for (int i = 0; i < 100 && f.h.ctx.held_events() > 0; ++i) frame(f, {});
    EXPECT_EQ(f.h.ctx.held_events(), 0u);
    frame(f, {});
}

// Split sizes for replaying the same keys; each cuts the chord and the text at a different place,
// and 0 sends everything in one frame.
constexpr std::size_t SPLITS[] = {0, 1, 2, 3, 4, 5, 7};

// The F chord, a word and Enter, replayed with every split; the result must not depend on where
// frames begin and end.
TEST(FastTyping, CtrlFAWordAndEnterSearchForTheWholeWord) {
    std::vector<ui::Event> events;
    fixtures::press_chord(events, ui::Key::F);
    fixtures::type_text(events, "balloon\n");
    for (const std::size_t size : SPLITS) {
        SCOPED_TRACE("frames of " + std::to_string(size) + " events");
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        // An old query in the bar, so a final "balloon" shows the field's text was replaced and
        // not added to.
        a.search.bar.query = "old";
        frame(f, {});
        deliver(f, events, size);
        ASSERT_TRUE(a.search.state) << "Enter started the search";
        EXPECT_EQ(a.search.state->query.text, "balloon") << "the first letter and the doubled ones are the field's";
        EXPECT_EQ(a.search.bar.query, "balloon");
        // After Enter the search field still has the keyboard.
        EXPECT_TRUE(f.h.ctx.wants_keyboard_input()) << "the field keeps the keyboard for the next Enter";
    }
}

// The G chord, "page 11" and Enter, with every split, must land on the same page.
TEST(FastTyping, CtrlGANumberAndEnterGoThere) {
    std::vector<ui::Event> events;
    fixtures::press_chord(events, ui::Key::G);
    fixtures::type_text(events, "page 11\n");
    for (const std::size_t size : SPLITS) {
        SCOPED_TRACE("frames of " + std::to_string(size) + " events");
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        frame(f, {});
        // The last page index: "page 11" asks for index 10, so a document with fewer pages ends on
        // its last one, as in 8 pages giving index 7.
        const std::uint32_t last = a.document.loaded()->page_count - 1;
        ASSERT_GE(last, 1u);
        deliver(f, events, size);
        EXPECT_FALSE(a.goto_dialog) << "Enter took the entry";
        // A lost "1" would give page 1, a lost "p" a refused entry.
        EXPECT_EQ(a.document.loaded()->current_page, std::min(10u, last));
    }
}

// The digit arrives while G is still down, as a key with its text or as a paste, and must still
// count as the first character of the entry.
TEST(FastTyping, CtrlGRolledIntoTheNumberOrAPasteGoesThere) {
    const ui::Modifiers ctrl = ui::Modifiers::ctrl_only();
    struct Case {
        const char* what;
        std::vector<ui::Event> events;  // then "1" and Enter
    };
    const Case cases[] = {
        {"the 1 goes down before G is up",
         {key(ui::Key::G, ctrl), key(ui::Key::Num1), ui::ev::Text{"1"}, ui::ev::Key{ui::Key::G, {}, false, false},
          ui::ev::Key{ui::Key::Num1, {}, false, false}}},
        {"Ctrl+V before G is up", {key(ui::Key::G, ctrl), ui::ev::Paste{"1"}, ui::ev::Key{ui::Key::G, ctrl, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        frame(f, {});
        const std::uint32_t last = a.document.loaded()->page_count - 1;
        ASSERT_GE(last, 1u);
        // A copy, so the row's own events stay as the table has them when "1" and Enter are added.
        std::vector<ui::Event> events = c.events;
        fixtures::type_text(events, "1\n");
        // The whole row in one frame.
        deliver(f, events, 0);
        EXPECT_FALSE(a.goto_dialog) << "Enter took the entry";
        // A lost first "1" would give page 1.
        EXPECT_EQ(a.document.loaded()->current_page, std::min(10u, last));
    }
}

// Go-to is open with "12" and has the keyboard; a search started over it must get the whole word,
// and the Go-to text must stay untouched.
TEST(FastTyping, CtrlFAndAWordWhileGoTosFieldHoldsTheKeyboard) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    frame(f, {});
    std::vector<ui::Event> events;
    fixtures::press_chord(events, ui::Key::G);
    fixtures::type_text(events, "12");
    // One event per frame while typing into Go-to.
    deliver(f, events, 1);
    ASSERT_TRUE(a.goto_dialog);
    ASSERT_EQ(a.goto_dialog->text, "12");
    events.clear();
    fixtures::press_chord(events, ui::Key::F);
    fixtures::type_text(events, "balloon\n");
    deliver(f, events, 0);
    ASSERT_TRUE(a.search.state);
    EXPECT_EQ(a.search.state->query.text, "balloon") << "the first letter waits for the search field";
    ASSERT_TRUE(a.goto_dialog);
    EXPECT_EQ(a.goto_dialog->text, "12");
}

// Escape and a shortcut pressed over each other must act in the order they went down, whatever the
// framing.
TEST(FastTyping, EscapeActsInTheOrderItWasTypedAroundAShortcut) {
    const ui::Modifiers ctrl = ui::Modifiers::ctrl_only();
    // Builds release events, with the third field false.
    const auto up = [](ui::Key k, ui::Modifiers m = {}) { return ui::Event{ui::ev::Key{k, m, false, false}}; };
    const ui::Event escape = key(ui::Key::Escape);
    const ui::Event escape_up = up(ui::Key::Escape);
    struct Case {
        const char* what;
        bool info, fullscreen;          // open before the keys
        std::vector<ui::Event> events;  // pressed over each other
        bool info_after, goto_after, fullscreen_after, keyboard_after;
    };
    const Case cases[] = {
        {"Ctrl+G, Escape before G is up: Go-to opens and closes over the information window", true, false,
         {key(ui::Key::G, ctrl), escape, up(ui::Key::G), escape_up}, true, false, false, false},
        {"Escape, Ctrl+G before Escape is up: the information window closes, Go-to opens", true, false,
         {escape, key(ui::Key::G, ctrl), escape_up, up(ui::Key::G, ctrl)}, false, true, false, true},
        {"in full screen, Ctrl+F then Escape: full screen ends for the search field, which takes the Escape", false,
         true, {key(ui::Key::F, ctrl), escape, up(ui::Key::F), escape_up}, false, false, false, false},
        {"in full screen, Ctrl+F alone: the search field takes the keyboard", false, true,
         {key(ui::Key::F, ctrl), up(ui::Key::F, ctrl)}, false, false, false, true},
        {"in full screen, Escape then Ctrl+F: the search field keeps the keyboard", false, true,
         {escape, key(ui::Key::F, ctrl), escape_up, up(ui::Key::F, ctrl)}, false, false, false, true},
        {"F11 then Escape: full screen starts and ends", false, false,
         {key(ui::Key::F11), escape, up(ui::Key::F11), escape_up}, false, false, false, false},
        {"in full screen, F11 then Escape: the Escape finds nothing to end", false, true,
         {key(ui::Key::F11), escape, up(ui::Key::F11), escape_up}, false, false, false, false},
        {"in full screen, Escape then F11: full screen ends and starts again", false, true,
         {escape, key(ui::Key::F11), escape_up, up(ui::Key::F11)}, false, false, true, false},
    };
    // Each row is replayed once in one frame and once a key a frame; both must end the same.
    for (const Case& c : cases) {
        // In one frame as typed one at a time.
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + (size == 0 ? ", in one frame" : ", a key a frame"));
            AppFixture f;
            app::App& a = f.make_with(fixtures::rich_document());
            if (c.info) a.info_request = static_cast<std::uint8_t>(config::InfoKind::About);
            if (c.fullscreen) a.fullscreen = app::FullScreen::FromNormal;
            // Two frames so the information window or full screen is in place before the keys.
            frame(f, {});
            frame(f, {});
            deliver(f, c.events, size);
            EXPECT_EQ(a.info_request != app::CLOSED, c.info_after);
            EXPECT_EQ(a.goto_dialog.has_value(), c.goto_after);
            EXPECT_EQ(a.fullscreen != app::FullScreen::Off, c.fullscreen_after);
            // Whether a text field holds the keyboard after the keys, which tells whether the
            // search field or Go-to kept focus.
            EXPECT_EQ(f.h.ctx.wants_keyboard_input(), c.keyboard_after);
        }
    }
}

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

TEST(DroppedFiles, OnlyPalmDatabasesAndTextExtensionsOpen) {
    // Case does not matter in the extension; a bare extension such as ".pdb", "..", a trailing
    // dot, no extension, a ".gz" ending and a trailing slash are all refused.
    const std::pair<const char*, bool> names[] = {
        {"/books/a.pdb", true},   {"/books/A.PRC", true},     {"NOTES.TXT", true},       {"page.XHTML", true},
        {"run.ps1", true},        {"/books/.pdb", false},     {"..", false},             {"/books/a.", false},
        {"no_extension", false},  {"image.png", false},       {"archive.pdb.gz", false}, {"/dir.txt/", false},
        {"script.SH", true},      {"b.htm", true},
    };
    for (const auto& [name, accepted] : names) EXPECT_EQ(app::openable_name(name), accepted) << name;
    // The first name in list order that openable_name accepts is returned as a path; an empty list
    // or one with nothing accepted gives nullopt.
    EXPECT_EQ(app::first_openable({"a.png", "b.htm", "c.pdb"}), std::filesystem::path("b.htm"));
    EXPECT_EQ(app::first_openable({".pdb", "x.doc"}), std::nullopt);
    EXPECT_EQ(app::first_openable({}), std::nullopt);
}

TEST(DroppedFiles, TheFirstOpenableFileOpensAtItsSavedPlace) {
    AppFixture f;
    // Openings are settled by hand here, so the start page can be checked before the opening
    // completes.
    f.settle_openings = false;
    app::App& a = f.make_with(std::nullopt);
    const std::filesystem::path png = f.dir.path / "a.png";
    const std::filesystem::path htm = f.dir.path / "b.htm";
    // The picture file exists and has content, so it is refused by its name alone.
    std::ofstream(png) << "not a picture";
    std::ofstream(htm) << "<html><body><p>Bonjour</p></body></html>";
    const std::filesystem::path pdb = f.document(fixtures::rich_document(), "c.pdb");
    // A start page left from before; the drop must reset it to 0.
    a.opening.start_page = 2;
    // Dropped in this order, b.htm is the first openable file, so it is opened and c.pdb is not.
    frame(f, {}, {}, {png.native(), htm.native(), pdb.native()});
    EXPECT_EQ(a.opening.start_page, 0u);
    f.settle_opening();
    // Opened or refused by the converter, the window now shows that file.
    const auto shown = [&]() -> std::optional<std::filesystem::path> {
        if (const auto* open = a.document.loaded()) return open->path;
        if (const auto* failed = a.document.failed()) return failed->path;
        return std::nullopt;
    };
    EXPECT_EQ(shown(), htm);

    // Nothing the reader opens: nothing happens, what is shown stays.
    frame(f, {}, {}, {png.native(), (f.dir.path / ".pdb").native()});
    EXPECT_FALSE(a.opening.pending);
    EXPECT_EQ(shown(), htm);
}

// ---------------------------------------------------------------------------
// Zoom
// ---------------------------------------------------------------------------

TEST(Zoom, OneStepPerFrameOnceTheLogarithmReachesATenth) {
    // zoom_step adds the logarithm of each factor and gives one step, then clears the sum, once
    // the sum reaches a tenth either way. log 1.2 is about 0.182, one step; log 1.05 is about
    // 0.049, so the sum is 0.098 after two frames and 0.146 after three; log 1.08 is about 0.077
    // and 1/1.08 takes it back to 0. A factor of 50 gives one step with nothing left over; zero,
    // negative or NaN factors add nothing.
    struct Case {
        const char* what;
        std::vector<float> frames;  // each frame's factor
        std::vector<std::optional<Command>> steps;
        float left;  // the accumulator after the last frame
    };
    const std::optional<Command> none;
    const Case cases[] = {
        {"1.2 enlarges once and leaves nothing over", {1.2f}, {Command::LargerText}, 0},
        {"1/1.2 reduces", {1 / 1.2f}, {Command::SmallerText}, 0},
        {"small factors add up", {1.05f, 1.05f, 1.05f}, {none, none, Command::LargerText}, 0},
        {"in and out cancel", {1.08f, 1 / 1.08f}, {none, none}, 0},
        {"a huge pinch is one step", {50.0f}, {Command::LargerText}, 0},
        {"no zoom, or a factor that means nothing", {1.0f, 0.0f, -2.0f, NAN}, {none, none, none, none}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float acc = 0;
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(app::zoom_step(acc, c.frames[i]), c.steps[i]) << i;
        EXPECT_NEAR(acc, c.left, 1e-6);
    }
    // A factor below the threshold keeps its logarithm in the accumulator.
    float acc = 0;
    app::zoom_step(acc, 1.05f);
    EXPECT_NEAR(acc, std::log(1.05f), 1e-6) << "kept for the next frames";
}

TEST(Zoom, AFramesZoomEventsMultiplyIntoOneStep) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    // The two factors multiply to 1.2, a logarithm of about 0.182, so the frame gives one
    // LargerText step.
    frame(f, {ui::ev::Zoom{1.1f}, ui::ev::Zoom{1.2f / 1.1f}});
    EXPECT_EQ(a.settings.text_size, (config::TextSize{false, 1, 1}));
    EXPECT_EQ(a.zoom_accumulator, 0);
    // The step is a command: at the largest size it does nothing, and the zoom is spent.
    a.settings.text_size.step = 0;
    // log 1.5 is about 0.405, one step; it changes nothing at step 0, and the accumulator is still
    // cleared.
    frame(f, {ui::ev::Zoom{1.5f}});
    EXPECT_EQ(a.settings.text_size.step, 0);
    EXPECT_EQ(a.zoom_accumulator, 0);
}

// ---------------------------------------------------------------------------
// Scroll keys
// ---------------------------------------------------------------------------

TEST(ScrollKeys, TextPixelSizes) {
    struct Case {
        config::TextSize size;
        std::uint32_t px;
    };
    // Points convert as (points × 96 + 32) / 72 in whole numbers: 17 points give 1664 / 72, so 23.
    // Magnification multiplies the points, as 4 points × 2 give 800 / 72, so 11.
    const Case cases[] = {
        {{true, 0, 1}, 24},   // (18 × 96 + 32) / 72
        {{true, 7, 1}, 7},    // 5 points
        {{false, 0, 1}, 23},  // 17 points
        {{false, 2, 1}, 16},  // the normal size
        {{false, 7, 1}, 5},   // 4 points
        {{true, 0, 0}, 24},   // magnification 0 counts as 1
        {{true, 0, 9}, 96},   // and above 4 as 4
        {{false, 7, 2}, 11},
    };
    // The failing size is printed field by field; the small fields go through int so they show as
    // numbers.
    for (const Case& c : cases)
        EXPECT_EQ(app::scroll_text_px(c.size), c.px)
            << c.size.absolute << " " << int{c.size.step} << " " << int{c.size.magnification};
}

TEST(ScrollKeys, ALineIsTheSansFacesHeightAndTwoGaps) {
    for (const std::uint32_t px : {1u, 16u, 24u, 96u}) {
        // One line is the sans face's height plus two external leadings at that pixel size, and
        // stays above 0 even at 1 pixel.
        const layout::LineMetrics m = layout::line_metrics(layout::SLOT_SANS, false, false, px);
        EXPECT_EQ(app::scroll_line_step(px), static_cast<float>(m.height + 2 * m.external_leading)) << px;
        EXPECT_GT(app::scroll_line_step(px), 0) << px;
    }
}

// The long page shown and painted once, the view at its top.
struct LongPage {
    AppFixture f;
    app::App* a = nullptr;

    LongPage() {
        a = &f.make_with(std::filesystem::path(QR_LONG_DOCUMENT));
        frame(f, {});
        frame(f, {});
    }
    // Assumes the document is loaded and its page is ready, which the two frames in the
    // constructor give.
    pageview::ReadyView& view() { return *a->document.loaded()->current_ready(); }
    // The line step for the current text size, the same sum the App uses for an arrow key.
    float line() const { return app::scroll_line_step(app::scroll_text_px(a->settings.text_size)); }
};

TEST(ScrollKeys, ArrowsByLinesPagesByNineTenthsOfTheView) {
    LongPage p;
    ASSERT_EQ(p.view().scroll_offset, 0);
    const float height = p.view().viewport_height;
    ASSERT_GT(height, 100);
    // More than ten viewports of content, so the Page Down steps below never reach the bottom.
    ASSERT_GT(p.view().max_scroll, 10 * height);

    struct Step {
        const char* what;
        std::vector<ui::Event> keys;
        float expected;  // offset from the view's top
    };
    const float line = p.line();
    // The steps run one after another on the same view; each expected offset is the total since
    // the top. Three Page Down add 2.7 viewports, and up, down, down add one line more.
    const Step steps[] = {
        {"one line down", {key(ui::Key::ArrowDown)}, line},
        {"Shift and Alt make no difference", {key(ui::Key::ArrowDown, SHIFT), key(ui::Key::ArrowDown, ALT)}, 3 * line},
        {"Ctrl does not scroll", {key(ui::Key::ArrowDown, ui::Modifiers::ctrl_only())}, 3 * line},
        {"three Page Down in one frame", {key(ui::Key::PageDown), key(ui::Key::PageDown), key(ui::Key::PageDown)},
         3 * line + 3 * 0.9f * height},
        {"up and down in one frame", {key(ui::Key::ArrowUp), key(ui::Key::ArrowDown), key(ui::Key::ArrowDown)},
         4 * line + 3 * 0.9f * height},
        {"never above the top", {key(ui::Key::PageUp), key(ui::Key::PageUp), key(ui::Key::PageUp), key(ui::Key::PageUp)},
         0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::size_t left = 0;
        frame(p.f, s.keys, [&](ui::Context& ctx) {
            for (const ui::Key k : {ui::Key::ArrowDown, ui::Key::ArrowUp, ui::Key::PageDown, ui::Key::PageUp})
                left += presses_left(ctx, k);
        });
        EXPECT_NEAR(p.view().scroll_offset, s.expected, 0.01f);
        // The Ctrl row is found by its description; only its key stays in the input for the
        // widgets.
        const bool with_ctrl = std::string_view(s.what).starts_with("Ctrl");
        EXPECT_EQ(left, with_ctrl ? 1u : 0u) << "only the key with Ctrl is left to the widgets";
    }
}

TEST(ScrollKeys, AScrollStartsFromAnOffsetNotYetReachedAndDropsAnAnchor) {
    LongPage p;
    const float line = p.line();
    // An offset asked for but not painted yet: the next scroll goes on from it.
    p.view().request_scroll(100);
    frame(p.f, {key(ui::Key::ArrowDown)});
    EXPECT_NEAR(p.view().scroll_offset, 100 + line, 0.01f);

    // A text anchor still pending gives way: the scroll starts where the view shows.
    const float shown = p.view().scroll_offset;
    // A pending text anchor and correction are given up: the arrow scrolls from the offset shown
    // and the anchor is cleared.
    p.view().set_anchor(pageview::ScrollAnchor::text(p.view().page.text_end));
    p.view().scroll_correction = 40;
    frame(p.f, {key(ui::Key::ArrowDown)});
    EXPECT_NEAR(p.view().scroll_offset, shown + line, 0.01f);
    EXPECT_TRUE(p.view().last_anchor.none()) << "nothing brings the text anchor back";
}

TEST(ScrollKeys, WithoutADocumentTheKeysAreTakenAllTheSame) {
    AppFixture f;
    f.make_with(std::nullopt);
    // Starts at 1, so a callback that never ran would fail the check.
    std::size_t left = 1;
    frame(f, {key(ui::Key::PageDown), key(ui::Key::ArrowUp)},
          [&](ui::Context& ctx) { left = presses_left(ctx, ui::Key::PageDown) + presses_left(ctx, ui::Key::ArrowUp); });
    EXPECT_EQ(left, 0u);
}

}  // namespace
