/*
 * Drives a `ui::Context` through `Harness` frames of synthetic events and checks how input reaches
 * the application and ImGui widgets. It covers key consumption with exact modifiers, copy and
 * paste into a focused field, clicks, double clicks and drags, hover among overlapping
 * interactions, Escape with popups, and accessibility actions. A large part tests
 * `hold_events_from`: events the application holds back are replayed in later frames, in order, so
 * a field focused in the meantime can take them. Helpers build event sequences (`typed`, `split`),
 * application bodies (`field`, `Clicks`, `EnterField`, `Targets`, `AfterDrawing`) and frame loops
 * (`deliver`, `run_as_the_shell`) that keep running empty frames while the context asks for a
 * repaint. Most tests settle first, so hover and focus are in place before the events under test
 * arrive.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <map>

namespace {

using uitest::Harness;
using uitest::key;
using uitest::move;
using uitest::press;

// `consume_key` removes each press of the key whose modifiers equal the wanted set exactly and
// returns how many it removed. Everything else stays, including releases: in case four, two Ctrl+O
// presses are taken and the release is left.
TEST(Input, ConsumeKeyMatchesModifiersExactly) {
    const ui::Modifiers ctrl = ui::Modifiers::ctrl_only();
    ui::Modifiers ctrl_shift = ctrl;
    ctrl_shift.shift = true;
    struct Case { std::vector<ui::Event> events; ui::Modifiers want; uint32_t count; size_t left; };
    const Case cases[] = {
        {{key(ui::Key::O, true, ctrl)}, ctrl, 1, 0},
        {{key(ui::Key::O, true, ctrl_shift)}, ctrl, 0, 1},  // Ctrl+Shift+O is another shortcut
        {{key(ui::Key::O)}, ctrl, 0, 1},
        {{key(ui::Key::O, true, ctrl), key(ui::Key::O, false, ctrl), key(ui::Key::O, true, ctrl)}, ctrl, 2, 1},  // releases stay
        {{key(ui::Key::F3), ui::ev::Text{"o"}}, {}, 0, 2},
    };
    // Each case gets a fresh `InputState`, so counts and remaining events don't carry over between
    // cases.
    for (const Case& c : cases) {
        ui::InputState in;
        in.events = c.events;
        EXPECT_EQ(in.consume_key(c.want, ui::Key::O), c.count);
        EXPECT_EQ(in.events.size(), c.left);
    }
}

// A one-line field that takes the keyboard at once with its whole text selected.
void field(std::string& text) {
    // Focus is requested only while the frame count is at most 1. Later frames leave the focus and
    // the auto-selection alone.
    if (ImGui::GetFrameCount() <= 1) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", &text, ImGuiInputTextFlags_AutoSelectAll);
}

// With the Copy event removed before the widgets run, the focused field never copies. Without
// that, it copies its whole auto-selected text.
TEST(Input, ConsumedCopyNeverReachesAFocusedField) {
    struct Case { bool consume; std::optional<std::string> copied; };
    const Case cases[] = {{true, std::nullopt}, {false, std::string("bonjour")}};
    for (const Case& c : cases) {
        Harness h;
        std::string text = "bonjour";
        auto body = Harness::in_window([&](ui::Context&) { field(text); });
        h.settle(body);
        ASSERT_TRUE(h.ctx.wants_keyboard_input()) << "the field holds the keyboard";
        std::optional<std::string> copied;
        auto out = h.frame({ui::ev::Copy{}}, [&](ui::Context& ctx) {
            // `retain_events` keeps only the events for which the predicate returns true, so every
            // Copy is dropped here.
            if (c.consume) ctx.input_mut().retain_events([](const ui::Event& e) { return !std::holds_alternative<ui::ev::Copy>(e); });
            body(ctx);
        });
        copied = out.copied_text;
        // Up to three more empty frames, in case the copied text is reported after the frame of
        // the Copy event.
        for (int i = 0; i < 3 && !copied; ++i) copied = h.frame({}, body).copied_text;
        EXPECT_EQ(copied, c.copied) << "consumed: " << c.consume;
        EXPECT_EQ(text, "bonjour");
    }
}

TEST(Input, PasteEventTypesItsTextIntoTheField) {
    Harness h;
    std::string text = "avant";
    auto body = Harness::in_window([&](ui::Context&) { field(text); });
    h.settle(body);
    // The pasted text replaces the field's auto-selected "avant" instead of being added to it.
    h.frame({ui::ev::Paste{"après"}}, body);
    h.settle(body);
    EXPECT_EQ(text, "après");
}

// Counts the clicks of a button-like interaction at (100,100)-(200,140).
struct Clicks {
    int clicks = 0, doubles = 0, hovered = 0;
    std::function<void(ui::Context&)> body() {
        return Harness::in_window([this](ui::Context& ctx) {
            ui::Ui u(ctx);
            ui::Response r = u.interact({{100, 100}, {200, 140}}, ui::Id::from("target"), ui::Sense::clicks());
            clicks += r.primary_clicked();
            doubles += r.double_clicked;
            hovered += r.hovered;
        });
    }
};

// A press and its release arrive in a single read. The context asks for another frame so the
// release can be handled in a frame of its own, and the click is still counted once.
TEST(Input, PressAndReleaseInOneFrameStillClick) {
    Harness h;
    Clicks c;
    auto body = c.body();
    h.frame({move({150, 120})}, body);
    auto out = h.frame({press({150, 120}, true), press({150, 120}, false)}, body);
    EXPECT_TRUE(out.repaint) << "the release waits for a frame of its own";
    h.settle(body);
    EXPECT_EQ(c.clicks, 1);
    // The release outside the target: no click.
    h.frame({press({150, 120}, true), press({400, 400}, false)}, body);
    h.settle(body);
    EXPECT_EQ(c.clicks, 1);
}

// The clicks are 0.01 + gap seconds apart (0.11, 0.26 and 0.61). Only the first two count as a
// double click.
TEST(Input, DoubleClickCountsOnlyQuickSecondClicks) {
    struct Case { double gap; int doubles; };
    const Case cases[] = {{0.1, 1}, {0.25, 1}, {0.6, 0}};
    for (const Case& k : cases) {
        Harness h;
        Clicks c;
        auto body = c.body();
        h.frame({move({150, 120})}, body);
        // dt 0.01 advances the harness clock only slightly after the first click, so the gap frame
        // decides the interval.
        h.frame({press({150, 120}, true), press({150, 120}, false)}, body, 0.01);
        h.frame({}, body, k.gap);
        h.frame({press({150, 120}, true), press({150, 120}, false)}, body, 0.01);
        h.settle(body);
        EXPECT_EQ(c.clicks, 2) << k.gap;
        EXPECT_EQ(c.doubles, k.doubles) << k.gap;
    }
}

// Uses `InputState::begin` directly, without a context. A press 0.2 s later and about 2 points
// away counts as a second click. A press at (40, 40) is too far, so the count restarts at 1 and
// `press_origin` moves there.
TEST(Input, PointerStateCountsSuccessiveClicks) {
    ui::InputState in;
    auto frame = [&](double t, std::vector<ui::Event> ev) {
        ui::RawInput raw;
        raw.time = t;
        raw.events = std::move(ev);
        in.begin(std::move(raw), 1);
    };
    frame(1.0, {press({10, 10}, true), press({10, 10}, false)});
    EXPECT_EQ(in.pointer.click_count[0], 1u);
    EXPECT_TRUE(in.pointer.released[0]);
    frame(1.2, {press({12, 11}, true)});
    EXPECT_EQ(in.pointer.click_count[0], 2u);
    frame(1.25, {press({12, 11}, false)});
    frame(1.3, {press({40, 40}, true)});  // too far away: a new first click
    EXPECT_EQ(in.pointer.click_count[0], 1u);
    EXPECT_EQ(in.pointer.press_origin, (ui::Pos2{40, 40}));
}

// The link is registered after the page area that covers it, so inside the link's rectangle the
// link gets the hover and the click. Outside it the page area does.
TEST(Input, LaterInteractionOnTopWinsTheHover) {
    Harness h;
    bool under = false, over = false;
    int under_clicks = 0, over_clicks = 0;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui u(ctx);
        ui::Response a = u.interact({{0, 0}, {400, 400}}, ui::Id::from("select"), ui::Sense::click_and_drag());
        ui::Response b = u.interact({{100, 100}, {160, 120}}, ui::Id::from("link"), ui::Sense::clicks());
        under = a.hovered;
        over = b.hovered;
        under_clicks += a.primary_clicked();
        over_clicks += b.primary_clicked();
    });
    h.frame({move({120, 110})}, body);
    h.settle(body);
    EXPECT_TRUE(over);
    EXPECT_FALSE(under);
    h.frame({press({120, 110}, true), press({120, 110}, false)}, body);
    h.settle(body);
    EXPECT_EQ(over_clicks, 1);
    EXPECT_EQ(under_clicks, 0);
    h.frame({move({300, 300})}, body);
    h.settle(body);
    EXPECT_TRUE(under);
    EXPECT_FALSE(over);
}

// The move to (52, 50) is only 2 points from the press, so no drag starts. The drag is counted
// once the pointer has gone past the threshold. Its origin is the press position, not where the
// threshold was crossed.
TEST(Input, DragStartsPastTheThresholdFromThePressOrigin) {
    Harness h;
    int started = 0, stopped = 0;
    std::optional<ui::Pos2> origin;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui u(ctx);
        ui::Response r = u.interact({{0, 0}, {400, 400}}, ui::Id::from("page"), ui::Sense::drags());
        if (r.drag_started) {
            ++started;
            origin = ctx.input().pointer.press_origin;
        }
        stopped += r.drag_stopped;
    });
    h.frame({move({50, 50})}, body);
    h.frame({press({50, 50}, true)}, body);
    h.frame({move({52, 50})}, body);  // within the threshold
    EXPECT_EQ(started, 0);
    // No check follows this first long move, so the test only requires the drag to have started by
    // the next frame.
    h.frame({move({90, 60})}, body);
    h.frame({move({120, 80})}, body);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(origin, (ui::Pos2{50, 50}));
    h.frame({press({120, 80}, false)}, body);
    h.settle(body);
    EXPECT_EQ(stopped, 1);
}

// Once a drag has started, its release only stops the drag and never counts as a click. A later
// press and release in place, in separate frames, still clicks.
TEST(Input, TheReleaseEndingADragIsNoClick) {
    Harness h;
    int clicks = 0, stopped = 0;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui u(ctx);
        ui::Response r = u.interact({{0, 0}, {400, 400}}, ui::Id::from("page"), ui::Sense::click_and_drag());
        clicks += r.primary_clicked();
        stopped += r.drag_stopped;
    });
    h.frame({move({50, 50})}, body);
    h.frame({press({50, 50}, true)}, body);
    h.frame({move({120, 80})}, body);
    h.frame({press({120, 80}, false)}, body);
    h.settle(body);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(clicks, 0);
    // A press and release in place still clicks.
    h.frame({press({120, 80}, true)}, body);
    h.frame({press({120, 80}, false)}, body);
    h.settle(body);
    EXPECT_EQ(clicks, 1);
}

// After a completed primary drag, a secondary press and release in place gives a secondary click
// and no new `drag_started`.
TEST(Input, ASecondaryPressAfterADragStartsNoDrag) {
    Harness h;
    int started = 0, secondary = 0;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui u(ctx);
        ui::Response r = u.interact({{0, 0}, {400, 400}}, ui::Id::from("page"), ui::Sense::click_and_drag());
        started += r.drag_started;
        secondary += r.secondary_clicked();
    });
    h.frame({move({50, 50})}, body);
    h.frame({press({50, 50}, true)}, body);
    h.frame({move({120, 80})}, body);
    h.frame({press({120, 80}, false)}, body);
    h.settle(body);
    ASSERT_EQ(started, 1);
    h.frame({press({120, 80}, true, ui::PointerButton::Secondary)}, body);
    h.frame({press({120, 80}, false, ui::PointerButton::Secondary)}, body);
    h.settle(body);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(secondary, 1);
}

// What the shell sends for typed text: each character's key goes down, its text comes,
// the key goes up; "\b" stands for Backspace, "\n" for Enter.
std::vector<ui::Event> typed(std::string_view text) {
    // Letters produce key down, Text and key up. '\b' produces Backspace down and up, with no Text
    // event. Any other character falls back to Enter, also with no Text event.
    std::vector<ui::Event> events;
    for (const char c : text) {
        ui::Key k = ui::Key::Enter;
        if (c == '\b') k = ui::Key::Backspace;
        if (c >= 'a' && c <= 'z') k = ui::Key(int(ui::Key::A) + (c - 'a'));
        events.push_back(key(k, true));
        if (c >= 'a' && c <= 'z') events.push_back(ui::ev::Text{std::string(1, c)});
        events.push_back(key(k, false));
    }
    return events;
}

// The same events in frames of `size` (0: all in one).
std::vector<std::vector<ui::Event>> split(const std::vector<ui::Event>& events, size_t size) {
    // Size 0 returns all events as a single frame.
    if (size == 0) return {events};
    std::vector<std::vector<ui::Event>> frames;
    for (size_t i = 0; i < events.size(); i += size)
        frames.emplace_back(events.begin() + std::ptrdiff_t(i), events.begin() + std::ptrdiff_t(std::min(events.size(), i + size)));
    return frames;
}

// A one-line field that reports its Enter, and what the application saw around it.
struct EnterField {
    std::string text;
    bool focus = false;                   // ask for the keyboard focus in the next frame
    std::vector<std::string> entered;     // the text at each Enter the field took
    bool enter_seen_with_it = true;       // the application saw that Enter in the same frame
    std::vector<ui::Event> seen;          // every event the application saw, in order
    std::function<void(ui::Context&)> step;  // the application's step before the widgets

    // The step runs before the events are recorded, so `seen` holds what the application got after
    // its own step erased or held anything.
    std::function<void(ui::Context&)> body() {
        return [this](ui::Context& ctx) {
            if (step) step(ctx);
            const auto& events = ctx.input().events;
            seen.insert(seen.end(), events.begin(), events.end());
            Harness::in_window([this](ui::Context& c) {
                if (focus) ImGui::SetKeyboardFocusHere();
                focus = false;
                // With EnterReturnsTrue, InputText returns true in the frame in which Enter
                // confirms the field.
                if (ImGui::InputText("##field", &text, ImGuiInputTextFlags_EnterReturnsTrue)) {
                    entered.push_back(text);
                    // One Enter that the application can't see in the same frame is enough to make
                    // this false for the rest of the test.
                    enter_seen_with_it = enter_seen_with_it && c.input().key_pressed(ui::Key::Enter);
                }
            })(ctx);
        };
    }
};

// Runs the frames, then as many more as the context asks for (a bounded number).
void deliver(Harness& h, const std::vector<std::vector<ui::Event>>& frames, const std::function<void(ui::Context&)>& body) {
    // Only the last read frame's repaint decides whether the follow-up frames start. At most 200
    // empty frames then drain whatever is held.
    bool more = false;
    for (const auto& f : frames) more = h.frame(f, body).repaint;
    for (int i = 0; more && i < 200; ++i) more = h.frame({}, body).repaint;
    EXPECT_FALSE(more) << "the held events drain";
    EXPECT_EQ(h.ctx.held_events(), 0u);
}

// Writes each key event as '+' or '-' plus the key's name, and each text event as its text. Every
// event, of any kind, is followed by a space, so the event count shows too.
std::string kinds(const std::vector<ui::Event>& events) {
    std::string s;
    for (const ui::Event& e : events) {
        if (const auto* k = std::get_if<ui::ev::Key>(&e)) {
            s.push_back(k->pressed ? '+' : '-');
            s.append(ui::key_name(k->key));
        }
        if (const auto* t = std::get_if<ui::ev::Text>(&e)) s.append(t->text);
        s.push_back(' ');
    }
    return s;
}

TEST(Input, TypingReachesTheFocusedFieldInOrderWhateverTheFrameSplit) {
    // Doubled letters change a key twice, the x is taken back by a Backspace before the
    // next letter, and Enter follows the last letter at once.
    const std::vector<ui::Event> events = typed("balx\bloon\n");
    for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{7}}) {
        SCOPED_TRACE("frames of " + std::to_string(size) + " events");
        Harness h;
        EnterField f;
        f.focus = true;
        auto body = f.body();
        h.settle(body);
        ASSERT_TRUE(h.ctx.wants_keyboard_input());
        // Events from the settling frames are dropped, so only the delivered sequence is compared.
        f.seen.clear();
        deliver(h, split(events, size), body);
        EXPECT_EQ(f.entered, std::vector<std::string>{"balloon"});
        EXPECT_TRUE(f.enter_seen_with_it) << "the application and the field see Enter in one frame";
        EXPECT_EQ(kinds(f.seen), kinds(events)) << "every event reaches the application once, in order";
    }
}

// Ctrl+F asks for the field's focus in the same frame the typed word may arrive. The keys after it
// must wait until the field has the focus, whether they come with the shortcut, in the next frame
// or one per frame.
TEST(Input, TheKeysAfterAFocusRequestWaitForTheField) {
    const ui::Event shortcut = key(ui::Key::F, true, ui::Modifiers::ctrl_only());
    std::vector<ui::Event> events{shortcut, key(ui::Key::F, false, ui::Modifiers::ctrl_only())};
    const std::vector<ui::Event> word = typed("balloon\n");
    events.insert(events.end(), word.begin(), word.end());
    struct Case {
        const char* what;
        size_t size;
    };
    const Case cases[] = {
        {"the word comes with the shortcut", 0},
        {"the word comes a frame later", 2},
        {"a key a frame", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        EnterField f;
        // The application's shortcut: it takes the key, asks for the field's focus and
        // keeps the keys behind it for the field.
        f.step = [&](ui::Context& ctx) {
            auto& in = ctx.input_mut().events;
            for (size_t i = 0; i < in.size(); ++i) {
                const auto* k = std::get_if<ui::ev::Key>(&in[i]);
                if (k == nullptr || k->key != ui::Key::F || !k->pressed) continue;
                // The shortcut is erased first, so index `i` now points at the event after it.
                // That event and everything following it are held back for later frames.
                in.erase(in.begin() + std::ptrdiff_t(i));
                ctx.hold_events_from(i);
                f.focus = true;
                break;
            }
        };
        auto body = f.body();
        h.settle(body);
        // Before the shortcut nothing has the keyboard, so without the hold the first letters
        // would miss the field.
        ASSERT_FALSE(h.ctx.wants_keyboard_input());
        deliver(h, split(events, c.size), body);
        EXPECT_EQ(f.entered, std::vector<std::string>{"balloon"}) << "the first letter lands in the field";
        EXPECT_TRUE(f.enter_seen_with_it);
    }
}

// A focused field holding "abc" with the cursor after the c.
void focus_after_abc(Harness& h, EnterField& f, const std::function<void(ui::Context&)>& body) {
    // The End press and release come in frames of their own, which puts the cursor after "abc"
    // before the test's single frame of events.
    f.text = "abc";
    f.focus = true;
    h.settle(body);
    h.frame({key(ui::Key::End)}, body);
    h.frame({key(ui::Key::End, false)}, body);
    h.settle(body);
    ASSERT_TRUE(h.ctx.wants_keyboard_input());
    f.seen.clear();
}

TEST(Input, AChordKeepsItsModifiersWhateverFollowsInTheFrame) {
    const ui::Modifiers ctrl = ui::Modifiers::ctrl_only();
    const ui::Modifiers shift{false, false, true, false};
    const auto text = [](const char* t) { return ui::Event{ui::ev::Text{t}}; };
    struct Case {
        const char* what;
        std::vector<ui::Event> events;  // all in one frame
        const char* text;
    };
    // Expected results: "x" where a selection of all or of up to the start is replaced, "y" after
    // Ctrl+Backspace removes the word, and text appended where no shortcut intervenes.
    const Case cases[] = {
        {"Ctrl+A, then a letter before A is up",
         {key(ui::Key::A, true, ctrl), key(ui::Key::X), text("x"), key(ui::Key::A, false), key(ui::Key::X, false)}, "x"},
        {"Shift+Home, then a letter before Home is up",
         {key(ui::Key::Home, true, shift), key(ui::Key::X), text("x"), key(ui::Key::Home, false), key(ui::Key::X, false)},
         "x"},
        {"Ctrl+A while b is still down, Ctrl let go before b, then a letter",
         {key(ui::Key::B), text("b"), key(ui::Key::A, true, ctrl), key(ui::Key::B, false), key(ui::Key::A, false),
          key(ui::Key::X), text("x"), key(ui::Key::X, false)},
         "x"},
        {"Ctrl+Backspace, then a letter",
         {key(ui::Key::Backspace, true, ctrl), key(ui::Key::Y), text("y"), key(ui::Key::Backspace, false),
          key(ui::Key::Y, false)},
         "y"},
        {"Backspace, then a letter: the field reads the key after its characters",
         {key(ui::Key::Backspace), key(ui::Key::X), text("x"), key(ui::Key::Backspace, false), key(ui::Key::X, false)},
         "abx"},
        {"a paste, then a letter", {ui::ev::Paste{"yz"}, key(ui::Key::X), text("x"), key(ui::Key::X, false)}, "abcyzx"},
        {"a character without a key of its own, then Ctrl+A",
         {text("\xc3\xa9"), key(ui::Key::A, true, ctrl), key(ui::Key::A, false, ctrl)}, "abc\xc3\xa9"},
        {"an input method commits on Ctrl+Space",
         {key(ui::Key::Space, true, ctrl), text("\xc3\xbc"), key(ui::Key::Space, false, ctrl)}, "abc\xc3\xbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        EnterField f;
        auto body = f.body();
        focus_after_abc(h, f, body);
        // All of a case's events go in one read, so the context itself must split them into frames
        // that keep each chord's modifiers with its key.
        deliver(h, {c.events}, body);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(kinds(f.seen), kinds(c.events)) << "every event reaches the application once, in order";
    }
}

// The F5 press is erased and everything after it is held by the application. The context is also
// holding keys for frames of its own. The expected single entry "ab" shows that the application's
// held events are replayed first.
TEST(Input, WhatTheApplicationHoldsComesBeforeWhatTheFrameHeld) {
    // F5 stands for a shortcut that keeps what was typed after it for a later frame; A's
    // release ends the frame after the "a".
    std::vector<ui::Event> events = typed("ab\n");
    events.insert(events.begin(), key(ui::Key::F5));
    events.push_back(key(ui::Key::F5, false));
    Harness h;
    EnterField f;
    f.focus = true;
    f.step = [](ui::Context& ctx) {
        auto& in = ctx.input_mut().events;
        const auto shortcut = std::find_if(in.begin(), in.end(), [](const ui::Event& e) {
            const auto* k = std::get_if<ui::ev::Key>(&e);
            return k != nullptr && k->key == ui::Key::F5 && k->pressed;
        });
        if (shortcut == in.end()) return;
        const auto at = std::size_t(shortcut - in.begin());
        in.erase(shortcut);
        // `at` is the position the F5 press had, which after the erase is the first event that
        // followed it.
        ctx.hold_events_from(at);
    };
    auto body = f.body();
    h.settle(body);
    ASSERT_TRUE(h.ctx.wants_keyboard_input());
    f.seen.clear();
    deliver(h, {events}, body);
    EXPECT_EQ(f.entered, std::vector<std::string>{"ab"});
}

// The focus is requested every frame but never lands on a field. The context may hold keys once,
// but it must then let them go, and a key that comes later must pass in its own frame.
TEST(Input, AFocusThatNeverComesHoldsTheKeysOnceThenLetsThemGo) {
    // The application asks for the focus again in every frame, for a field it cannot show.
    Harness h;
    std::vector<std::size_t> keyboard_frames;  // the frames in which keys reached the application
    std::size_t frame = 0;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ++frame;
        const auto& events = ctx.input().events;
        // Any event other than a pointer move counts as keyboard input reaching the application in
        // this frame.
        if (std::any_of(events.begin(), events.end(), [](const ui::Event& e) { return !std::holds_alternative<ui::ev::PointerMoved>(e); }))
            keyboard_frames.push_back(frame);
        ImGui::SetKeyboardFocusHere();
        ImGui::TextUnformatted("no field");
    });
    h.settle(body);
    ASSERT_FALSE(h.ctx.wants_keyboard_input());
    deliver(h, {typed("ab\n")}, body);
    ASSERT_FALSE(keyboard_frames.empty());
    // Consecutive frame numbers: frames 5, 6 and 7 give 7 − 5 + 1 = 3, which equals the number of
    // entries.
    EXPECT_EQ(keyboard_frames.back() - keyboard_frames.front() + 1, keyboard_frames.size())
        << "once they go, the keys go in consecutive frames";
    const ui::FrameOutput out = h.frame({key(ui::Key::B)}, body);
    EXPECT_EQ(keyboard_frames.back(), frame) << "a later key waits no more";
    EXPECT_EQ(h.ctx.held_events(), 0u);
    EXPECT_TRUE(out.repaint) << "the frame after the key shows what it changed";
    EXPECT_FALSE(h.frame({}, body).repaint) << "and asks for no more";
}

// On the first frame, holding from index 1 leaves one of the three moves and defers two, giving
// counts {1, 2}. Holding from the end returns false because nothing is after it. Once
// `ensure_imgui_frame` has run, holding fails.
TEST(Input, HeldEventsWaitOnlyBeforeTheWidgets) {
    Harness h;
    std::vector<size_t> counts;
    bool late = false;
    auto body = [&](ui::Context& ctx) {
        const bool first = counts.empty();
        if (first) {
            EXPECT_TRUE(ctx.hold_events_from(1));
        }
        EXPECT_FALSE(ctx.hold_events_from(ctx.input().events.size())) << "nothing to hold";
        counts.push_back(ctx.input().events.size());
        ctx.ensure_imgui_frame();
        if (first) late = ctx.hold_events_from(0);
    };
    const ui::FrameOutput out = h.frame({move({1, 1}), move({2, 2}), move({3, 3})}, body);
    EXPECT_FALSE(late) << "the widgets have seen them";
    EXPECT_TRUE(out.repaint) << "a frame at once for what waits";
    h.frame({}, body);
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2}));
    ASSERT_TRUE(h.ctx.input().pointer.pos);
    // The last held move, to (3, 3), is still applied to the pointer in the next frame.
    EXPECT_EQ(h.ctx.input().pointer.pos->x, 3);
}

// Two buttons, a page-wide area below them and a link on top of it; the clicks each took.
struct Targets {
    // ImGui keeps the pointer at whole points: some targets are clicked between them.
    static constexpr ui::Pos2 LEFT{50, 20}, RIGHT{250.667f, 20.5f}, PAGE{400, 400}, LINK{120.25f, 310}, OUTSIDE{-1, -1},
                               BEYOND{-20.5f, 400.5f};
    // Keyed by name and button index, as in "link 0" for a primary click on the link or "right 1"
    // for a secondary one.
    std::map<std::string, int> clicks;  // "name button"

    std::function<void(ui::Context&)> body() {
        return Harness::in_window([this](ui::Context& ctx) {
            ui::Ui u(ctx);
            const auto count = [&](const char* name, ui::Rect rect, ui::Sense sense) {
                const ui::Response r = u.interact(rect, ui::Id::from(name), sense);
                // Indices 0 to 2 of `clicked`; the cases here expect 0 for primary and 1 for
                // secondary.
                for (int b = 0; b < 3; ++b)
                    if (r.clicked[b]) ++clicks[std::string(name) + " " + std::to_string(b)];
            };
            count("left", {{0, 0}, {100, 40}}, ui::Sense::clicks());
            count("right", {{200, 0}, {300, 40}}, ui::Sense::clicks());
            // The page area is registered before the link, so the link on top of it takes clicks
            // inside its rectangle.
            count("page", {{0, 200}, {800, 600}}, ui::Sense::click_and_drag());
            count("link", {{100, 300}, {160, 320}}, ui::Sense::clicks());
        });
    }
};

TEST(Input, AClickWithItsMoveLandsOnceWhateverTheFrameSplit) {
    struct Case {
        ui::Pos2 from, to;
        ui::PointerButton button;
        const char* want;  // none: no click anywhere
    };
    const Case cases[] = {
        {Targets::LEFT, Targets::RIGHT, ui::PointerButton::Primary, "right 0"},
        {Targets::PAGE, Targets::LINK, ui::PointerButton::Primary, "link 0"},
        {Targets::LINK, Targets::PAGE, ui::PointerButton::Primary, "page 0"},
        {Targets::PAGE, Targets::RIGHT, ui::PointerButton::Secondary, "right 1"},
        {Targets::OUTSIDE, Targets::LINK, ui::PointerButton::Secondary, "link 1"},
        // Left of the window, as a drag that leaves it gives.
        {Targets::PAGE, Targets::BEYOND, ui::PointerButton::Primary, nullptr},
    };
    for (const Case& c : cases) {
        const ui::Event moved = move(c.to), down = press(c.to, true, c.button), up = press(c.to, false, c.button);
        // When `from` lies left of the window (OUTSIDE), "going back" means the pointer leaving
        // rather than a move.
        const ui::Event back = c.from.x < 0 ? ui::Event{ui::ev::PointerGone{}} : move(c.from), gone = ui::ev::PointerGone{};
        // As frames: the move, press and release together, split in two or three, without a
        // move of their own (a press where the pointer was not yet), and the pointer gone
        // back or out of the window right after the click.
        const std::vector<std::vector<std::vector<ui::Event>>> splits = {
            {{moved, down, up}},       {{moved}, {down, up}},       {{moved, down}, {up}}, {{moved}, {down}, {up}},
            {{down, up}},              {{down}, {up}},              {{moved, down, up, back}},
            {{moved}, {down, up, back}}, {{moved, down}, {up, back}}, {{down, up, gone}},
        };
        for (std::size_t s = 0; s < splits.size(); ++s) {
            SCOPED_TRACE(std::string(c.want != nullptr ? c.want : "none") + ", split " + std::to_string(s));
            Harness h;
            Targets t;
            auto body = t.body();
            // Puts the pointer at `from`, or out of the window, before the click under test.
            h.frame({back}, body);
            h.settle(body);
            deliver(h, splits[s], body);
            std::map<std::string, int> want;
            // An empty map for the BEYOND case: the press and release there must click nothing,
            // not even the page area.
            if (c.want != nullptr) want[c.want] = 1;
            EXPECT_EQ(t.clicks, want);
        }
    }
}

// A small window whose "Fermer" closes it, and a toolkit target that toggles: each changes
// what is shown after it was drawn in its frame, as an immediate-mode widget does.
struct AfterDrawing {
    bool open = true, on = false;
    bool shown_open = true, shown_on = false;  // as the last frame drew them
    ui::Rect close_button;
    static constexpr ui::Rect TOGGLE{{400, 100}, {500, 140}};

    std::function<void(ui::Context&)> body() {
        return [this](ui::Context& ctx) {
            Harness::in_window([this](ui::Context& c) {
                ui::Ui u(c);
                shown_on = on;
                // `shown_on` is recorded before the click flips `on`, so it lags by one frame.
                // Only a further frame shows the change.
                if (u.interact(TOGGLE, ui::Id::from("toggle"), ui::Sense::clicks()).primary_clicked()) on = !on;
            })(ctx);
            // The same lag for the window: `shown_open` is what this frame draws, before the
            // button can close it.
            shown_open = open;
            if (open) {
                ImGui::SetNextWindowPos(ImVec2(40, 60));
                ImGui::Begin("Petite", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
                if (ImGui::Button("Fermer")) open = false;
                // The button's rectangle is kept so the test can aim at its centre in later
                // frames.
                close_button = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
                ImGui::End();
            }
        };
    }
};

// The frames the shell runs for these reads of the window's events: one for each read, one
// after a frame with new events, and more while the context asks for them.
void run_as_the_shell(Harness& h, const std::vector<std::vector<ui::Event>>& reads,
                      const std::function<void(ui::Context&)>& body) {
    // One frame per read. A further empty frame always follows any read, then more while the
    // context asks, up to 50.
    for (const auto& events : reads) h.frame(events, body);
    bool follow_up = !reads.empty();
    for (int i = 0; follow_up && i < 50; ++i) follow_up = h.frame({}, body).repaint;
    EXPECT_FALSE(follow_up) << "the frames end";
}

// `shown_changed` requires both the new state and a frame that drew it. The click must take
// effect, and at least one frame must be painted after the change, under every way the shell might
// read the events.
TEST(Input, TheLastFramePaintedShowsWhatAClickChangedWhateverTheFrameSplit) {
    struct Target {
        const char* what;
        std::function<ui::Pos2(const AfterDrawing&)> at;
        std::function<bool(const AfterDrawing&)> shown_changed;
    };
    const Target targets[] = {
        {"a window's button", [](const AfterDrawing& a) { return ui::center(a.close_button); },
         [](const AfterDrawing& a) { return !a.open && !a.shown_open; }},
        {"a toolkit target", [](const AfterDrawing&) { return ui::center(AfterDrawing::TOGGLE); },
         [](const AfterDrawing& a) { return a.on && a.shown_on; }},
    };
    for (const Target& t : targets) {
        // As the shell reads them: the move, press and release at once, the pointer resting on
        // the target before them, or with the press and release read together after the move.
        struct Split {
            bool rests;  // the pointer came to the target in reads of its own before
            std::vector<int> reads;  // how many of the move (when it does not rest), press and release each read takes
        };
        // For example, {false, {1, 2}} reads the move alone and then the press and release
        // together. {true, {2}} has the pointer already resting there and reads the press and
        // release together.
        const Split splits[] = {{false, {3}}, {false, {1, 2}}, {false, {2, 1}}, {false, {1, 1, 1}}, {true, {2}}, {true, {1, 1}}};
        for (std::size_t s = 0; s < std::size(splits); ++s) {
            SCOPED_TRACE(std::string(t.what) + ", split " + std::to_string(s));
            Harness h;
            AfterDrawing a;
            auto body = a.body();
            h.frame({move({700, 500})}, body);
            h.settle(body);
            // The target is found after settling, once `close_button` holds the drawn button's
            // place.
            const ui::Pos2 at = t.at(a);
            if (splits[s].rests) run_as_the_shell(h, {{move(at)}}, body);
            std::vector<ui::Event> events{press(at, true), press(at, false)};
            if (!splits[s].rests) events.insert(events.begin(), move(at));
            std::vector<std::vector<ui::Event>> reads;
            auto next = events.begin();
            // Slices the events into consecutive reads of the given sizes, with counts that add up
            // to the number of events.
            for (const int n : splits[s].reads) {
                reads.emplace_back(next, next + n);
                next += n;
            }
            run_as_the_shell(h, reads, body);
            EXPECT_TRUE(t.shown_changed(a)) << "the click took effect and the last frame painted shows it";
        }
    }
}

TEST(Input, EscapeIsConsumedOrLeftToTheOpenPopup) {
    struct Case { bool open_popup; bool consume_always; bool app_took; bool popup_after; };
    const Case cases[] = {
        {false, false, true, false},  // nothing open: the application takes Escape
        {true, false, false, false},  // a popup is open: Escape is left to it and closes it
        {true, true, true, true},     // consumed before widgets: the popup never sees it
    };
    for (const Case& c : cases) {
        Harness h;
        bool took = false;
        bool open_now = false;
        auto body = [&](ui::Context& ctx) {
            // The application takes Escape when told to always, or when no popup is open.
            // Otherwise it leaves Escape for ImGui so the popup can close.
            if (c.consume_always || !ctx.is_popup_open()) took |= ctx.input_mut().consume_key({}, ui::Key::Escape) > 0;
            Harness::in_window([&](ui::Context&) {
                // The popup is opened only in the first frame; after that it stays open only until
                // something closes it.
                if (c.open_popup && ImGui::GetFrameCount() == 1) ImGui::OpenPopup("menu");
                if (ImGui::BeginPopup("menu")) {
                    ImGui::TextUnformatted("entrée");
                    ImGui::EndPopup();
                }
            })(ctx);
            open_now = ctx.is_popup_open();
        };
        h.settle(body);
        // One more frame after settling, so `open_now` shows the popup's state as it stands before
        // Escape.
        h.frame({}, body);
        ASSERT_EQ(open_now, c.open_popup);
        h.frame({key(ui::Key::Escape, true)}, body);
        h.frame({key(ui::Key::Escape, false)}, body);
        h.settle(body);
        EXPECT_EQ(took, c.app_took) << c.open_popup << c.consume_always;
        EXPECT_EQ(open_now, c.popup_after) << c.open_popup << c.consume_always;
    }
}

// Zoom factors multiply across the frame: 1.25 × 2 = 2.5. Wheel deltas add after line units are
// scaled to points: −2 lines × LINE_SCROLL_POINTS + 10 points.
TEST(Input, ZoomAndWheelSumOverTheFrame) {
    ui::InputState in;
    in.screen_rect = {{0, 0}, {800, 600}};
    in.events = {ui::ev::Zoom{1.25f}, ui::ev::MouseWheel{{0, -2}, ui::WheelUnit::Line, {}}, ui::ev::Zoom{2.0f},
                 ui::ev::MouseWheel{{0, 10}, ui::WheelUnit::Point, {}}};
    EXPECT_FLOAT_EQ(in.zoom_delta(), 2.5f);
    EXPECT_FLOAT_EQ(in.raw_scroll_delta().y, -2 * ui::LINE_SCROLL_POINTS + 10);
}

}  // namespace

namespace {

// Each labelled interaction records an access node with its role, label and rect. A lookup must
// match both role and label. An AccessAction carrying a node's id clicks only that widget, and the
// node list is rebuilt each frame, so it still holds two nodes.
TEST(Access, AnActionActivatesTheNamedWidgetOnly) {
    uitest::Harness h;
    int done = 0, cancel = 0;
    auto body = uitest::Harness::in_window([&](ui::Context& ctx) {
        ui::Ui u(ctx);
        done += u.interact_labelled({{10, 10}, {90, 30}}, ui::Id::from("done"), ui::Sense::clicks(), ui::AccessRole::Button, "Terminé")
                    .primary_clicked();
        cancel += u.interact_labelled({{100, 10}, {180, 30}}, ui::Id::from("cancel"), ui::Sense::clicks(), ui::AccessRole::Button,
                                      "Annuler")
                      .primary_clicked();
    });
    h.settle(body);
    auto node = h.ctx.access().find(ui::AccessRole::Button, "Terminé");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->rect, (ui::Rect{{10, 10}, {90, 30}}));
    EXPECT_FALSE(h.ctx.access().find(ui::AccessRole::Link, "Terminé").has_value());
    h.frame({ui::ev::AccessAction{node->id}}, body);
    h.settle(body);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(h.ctx.access().nodes().size(), 2u) << "recorded afresh each frame";
}

// A button with a hover text, the pointer resting on it: however it is activated (a click, the
// keyboard on the focused button, an access action), its hover text waits until the pointer has
// left it, as the window the activation opens may lie under the pointer.
TEST(Access, AButtonActivatedAnyWayHoldsItsHoverTextBack) {
    // One id is used for the interaction, the access action and the keyboard-focus check, so all
    // three activation paths reach the same button.
    const ui::Id id = ui::Id::from("counter");
    const ui::Pos2 at{150, 120};
    enum class How { Click, Keyboard, Access };
    for (const How how : {How::Click, How::Keyboard, How::Access}) {
        SCOPED_TRACE(static_cast<int>(how));
        uitest::Harness h;
        int clicks = 0;
        auto body = uitest::Harness::in_window([&](ui::Context& ctx) {
            ui::Ui u(ctx);
            const ui::Response r =
                u.interact_labelled({{100, 100}, {200, 140}}, id, ui::Sense::clicks(), ui::AccessRole::Button, "Page 1");
            clicks += r.primary_clicked();
            ui::show_hover_text(ctx, r, "Aller à une page");
        });
        const auto tip_shown = [&] { return h.ctx.access().find(ui::AccessRole::Tooltip, "Aller à une page").has_value(); };
        h.frame({move(at)}, body);
        h.settle(body);
        ASSERT_TRUE(tip_shown()) << "shown while the pointer rests";
        if (how == How::Keyboard) {
            // The arrow keys bring the keyboard's focus onto the window's only button.
            h.frame({key(ui::Key::ArrowDown), key(ui::Key::ArrowDown, false)}, body);
            h.settle(body);
            // Two ArrowDown presses must leave the keyboard focus on this button before Space can
            // activate it.
            ASSERT_EQ(ImGui::GetFocusID(), id.imgui()) << "the button has the keyboard's focus";
        }
        std::vector<ui::Event> activation;
        switch (how) {
            case How::Click: activation = {press(at, true), press(at, false)}; break;
            case How::Keyboard: activation = {key(ui::Key::Space), key(ui::Key::Space, false)}; break;
            case How::Access: activation = {ui::ev::AccessAction{id}}; break;
        }
        // Counted from the frame of the activation (a press and its release in one read take two).
        int after = 0, shown = 0;
        h.frame(activation, body);
        for (int i = 0; i < 5; ++i) {
            // Only frames after the click was counted are scored, so a click that lands a frame
            // late still leaves at least four frames to check.
            if (clicks > 0) ++after, shown += tip_shown();
            h.frame({}, body);
        }
        EXPECT_EQ(clicks, 1) << "activated once";
        EXPECT_GE(after, 4);
        EXPECT_EQ(shown, 0) << "the hover text came back in " << shown << " of " << after << " frames";

        // The pointer must leave and come back before the hover text is allowed again.
        h.frame({move({400, 400})}, body);
        h.settle(body);
        h.frame({move(at)}, body);
        h.settle(body);
        EXPECT_TRUE(tip_shown()) << "back once the pointer left and came again";
    }
}

}  // namespace
