/*
 * Pins down the command table's visible behaviour: French labels and their ellipsis rule, which of
 * the 32 codes each window state enables, shortcut and tooltip texts, charset display names, and
 * the shortcut dispatch pass. Codes are walked as plain integers 0 to 31 cast to Command, so the
 * expected lists are positions in that enumeration. Dispatch tests feed single events to
 * dispatch_shortcut. Its boolean result says whether the event stays in the input, and it appends
 * commands to a queue. The last tests run it as a retain_events filter ahead of an ImGui text
 * field.
 */
#include "app/commands.h"

#include "harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using app::Command;
using app::CommandState;

// Casts without a range check; every caller here passes only 0 to 31.
Command cmd(int code) { return static_cast<Command>(code); }

// The codes enabled in `state`, in order.
std::vector<int> enabled_codes(const CommandState& state) {
    // Walks all 32 codes in ascending order, so the result compares directly with the sorted
    // expected lists and an extra enabled code fails as surely as a missing one.
    std::vector<int> codes;
    for (int c = 0; c < 32; ++c)
        if (app::command_enabled(cmd(c), state)) codes.push_back(c);
    return codes;
}

// A loaded, closable document with a zero-based page. With three pages, page 0 leaves code 22 off
// and page 2 leaves code 23 off; their shortcuts are Ctrl+Page préc. and Ctrl+Page suiv.
CommandState document(std::uint32_t page, std::uint32_t count) {
    CommandState s;
    s.document_loaded = true;
    s.can_close = true;
    s.current_page = page;
    s.page_count = count;
    return s;
}

TEST(Commands, LabelsUseTheEllipsisCharacterOnlyOnDialogCommands) {
    std::vector<int> with_ellipsis;
    for (int c = 0; c < 32; ++c) {
        // Three ASCII dots and the typographic apostrophe are rejected anywhere in a label; only
        // the single ellipsis character may end one.
        const std::string_view l = app::COMMAND_LABELS[c];
        EXPECT_EQ(l.find("..."), std::string_view::npos) << c;
        EXPECT_EQ(l.find("’"), std::string_view::npos) << c << ": apostrophes are plain";
        if (l.ends_with("…")) with_ellipsis.push_back(c);
    }
    // Exactly these seven codes end in the ellipsis, so giving another label an ellipsis means
    // updating this list.
    EXPECT_EQ(with_ellipsis, (std::vector<int>{0, 3, 6, 11, 24, 25, 26}));
    EXPECT_EQ(app::COMMAND_LABELS[4], "Copier l'écran");
    EXPECT_EQ(app::COMMAND_LABELS[27], "Retirer l'association");
}

TEST(Commands, EnabledRuleOverWindowStates) {
    CommandState none;
    CommandState failed;
    failed.can_close = true;
    CommandState searching = document(2, 3);
    searching.search_text = searching.history_back = searching.history_forward = true;
    // Each differs from a default state in one text-size field only. Step 0 is the largest size
    // and 7 the smallest: the cases below show them turning off code 15 and code 16 respectively.
    CommandState largest, smallest, magnified, absolute;
    largest.text_size.step = 0;
    smallest.text_size.step = 7;
    magnified.text_size.magnification = 2;
    absolute.text_size.absolute = true;
    CommandState selection_only;  // a selection alone enables nothing
    selection_only.selection = true;

    struct Case {
        const char* name;
        CommandState state;
        std::vector<int> enabled;
    };
    // Codes enabled with no document at all. Codes 28 and 29 appear in no case, so no state here
    // enables them.
    const std::vector<int> always = {0, 2, 11, 12, 13, 14, 15, 16, 18, 25, 26, 27, 30, 31};
    // Reading the differences: can_close adds 1, and a loaded document adds 9 even with no pages.
    // Pages add 3 to 6, 10, 21 and 24. Search text adds 7 and 8, and history adds 19 and 20. Codes
    // 22 and 23 follow the current page against the count, so page 5 of 3 still allows 22. Code 17
    // appears only when step, magnification or absolute differs from its default.
    const Case cases[] = {
        {"nothing shown", none, always},
        {"a failed opening", failed, {0, 1, 2, 11, 12, 13, 14, 15, 16, 18, 25, 26, 27, 30, 31}},
        {"no pages", document(0, 0), {0, 1, 2, 9, 11, 12, 13, 14, 15, 16, 18, 25, 26, 27, 30, 31}},
        {"first of three pages", document(0, 3),
         {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 18, 21, 23, 24, 25, 26, 27, 30, 31}},
        {"last page, search text, history",
         searching,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 25, 26, 27, 30, 31}},
        {"single page", document(0, 1),
         {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 18, 21, 24, 25, 26, 27, 30, 31}},
        {"page past the count", document(5, 3),
         {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 18, 21, 22, 24, 25, 26, 27, 30, 31}},
        {"largest text", largest, {0, 2, 11, 12, 13, 14, 16, 17, 18, 25, 26, 27, 30, 31}},
        {"smallest text", smallest, {0, 2, 11, 12, 13, 14, 15, 17, 18, 25, 26, 27, 30, 31}},
        {"magnified", magnified, {0, 2, 11, 12, 13, 14, 15, 16, 17, 18, 25, 26, 27, 30, 31}},
        {"absolute sizes", absolute, {0, 2, 11, 12, 13, 14, 15, 16, 17, 18, 25, 26, 27, 30, 31}},
        {"selection without a document", selection_only, always},
    };
    for (const Case& c : cases) EXPECT_EQ(enabled_codes(c.state), c.enabled) << c.name;

    // The page at the very end of the range: current + 1 must not wrap around.
    EXPECT_FALSE(app::command_enabled(Command::NextPage, document(0xFFFFFFFF, 0xFFFFFFFF)));
}

TEST(Commands, ShortcutTexts) {
    // Indexed by code; an empty string means no shortcut. Modifier names are French (Maj for
    // Shift), and the minus sign is U+2212, not a hyphen.
    const char* texts[32] = {
        "Ctrl+O", "Ctrl+W", "Alt+F4", "Ctrl+P", "Ctrl+C", "", "Ctrl+F", "F3", "Maj+F3", "Ctrl+I", "Ctrl+D",
        "Ctrl+B", "", "F11", "Ctrl+\\", "Ctrl++", "Ctrl+\u2212", "Ctrl+0", "Ctrl+Maj+T", "Alt+\u2190",
        "Alt+\u2192", "Alt+Début", "Ctrl+Page préc.", "Ctrl+Page suiv.", "Ctrl+G", "Ctrl+,", "", "", "Ctrl+N",
        "F1", "", "",
    };
    for (int c = 0; c < 32; ++c) EXPECT_EQ(app::shortcut_text(cmd(c)), texts[c]) << c;
}

TEST(Commands, Tooltips) {
    struct Case {
        Command command;
        const char* tip;
    };
    // A tip appends the shortcut text in parentheses when there is one and leaves it out
    // otherwise, as Associate and CopyPage show. No tip carries a trailing ellipsis.
    const Case cases[] = {
        {Command::Open, "Ouvrir (Ctrl+O)"},
        {Command::Associate, "Associer les fichiers .pdb"},
        {Command::Quit, "Quitter (Alt+F4)"},
        {Command::PreviousPage, "Page précédente (Ctrl+Page préc.)"},
        {Command::FullScreen, "Lecture plein écran (F11)"},
        {Command::CopyPage, "Copier la page"},
        {Command::ManageBookmarks, "Gérer les signets (Ctrl+B)"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::command_tooltip(c.command), c.tip);
}

TEST(Commands, CharsetDisplayNames) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // Known names take their usual capitalisation, and windows- followed by anything, even
    // nothing, is kept as given. Other input is uppercased; the match is case-sensitive, so Big5
    // becomes BIG5. Only ASCII letters change, so non-ASCII bytes pass through, and empty stays
    // empty.
    const Case cases[] = {
        {"shift_jis", "Shift_JIS"}, {"euc-jp", "EUC-JP"},       {"euc-kr", "EUC-KR"},
        {"gb18030", "GB18030"},     {"big5", "Big5"},           {"iso-8859-2", "ISO-8859-2"},
        {"iso-8859-15", "ISO-8859-15"}, {"koi8-u", "KOI8-U"},   {"windows-1252", "windows-1252"},
        {"windows-", "windows-"},   {"windows", "WINDOWS"},     {"utf-8", "UTF-8"},
        {"mib-8000", "MIB-8000"},   {"Big5", "BIG5"},           {"ascii-\xC3\xA9t\xE9", "ASCII-\xC3\xA9T\xE9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::charset_display_name(c.name), c.shown) << c.name;
}

// ---- shortcut dispatch

ui::Modifiers mods(bool ctrl, bool shift = false, bool alt = false) { return {alt, ctrl, shift, ctrl}; }
// A key-down event; repeat marks an auto-repeated press, which dispatch treats like a first press.
ui::Event press(ui::Key k, ui::Modifiers m = {}, bool repeat = false) { return ui::ev::Key{k, m, true, repeat}; }

// Everything enabled: a document in the middle, search text, history both
// ways, a text size every size command can change.
CommandState everything() {
    // Page 1 of 3 enables both page moves. Step 3 lies between the largest (0) and smallest (7)
    // sizes, so both size changes are enabled too.
    CommandState s = document(1, 3);
    s.search_text = s.history_back = s.history_forward = true;
    s.text_size.step = 3;
    return s;
}

// keep is dispatch_shortcut's result: true leaves the event in the input for the widgets, false
// means it was consumed.
struct Dispatched {
    bool keep;
    std::vector<Command> queue;
};

Dispatched dispatch(const ui::Event& e, bool focus, const CommandState& s) {
    Dispatched d;
    // The queue starts empty, so it holds only what this one event appended.
    d.keep = app::dispatch_shortcut(e, focus, s, d.queue);
    return d;
}

TEST(ShortcutDispatch, KeysAndModifiers) {
    const ui::Modifiers none;
    ui::Modifiers command_only;  // the platform's command flag alone counts as Ctrl
    command_only.command = true;
    struct Case {
        const char* name;
        ui::Event event;
        std::vector<Command> queued;  // empty: the event stays in the input
    };
    // Modifiers must match exactly, with two allowances. Shift is tolerated on the = and plus keys
    // and on minus, and the command flag stands in for Ctrl. Auto-repeat still acts; releases,
    // typed text and clicks are never consumed.
    const Case cases[] = {
        {"Ctrl+O", press(ui::Key::O, mods(true)), {Command::Open}},
        {"command flag + O", press(ui::Key::O, command_only), {Command::Open}},
        {"O alone", press(ui::Key::O), {}},
        {"Ctrl+Shift+O", press(ui::Key::O, mods(true, true)), {}},
        {"Ctrl+Shift+=", press(ui::Key::Equals, mods(true, true)), {Command::LargerText}},
        {"Ctrl+Shift+plus", press(ui::Key::Plus, mods(true, true)), {Command::LargerText}},
        {"Ctrl+=", press(ui::Key::Equals, mods(true)), {Command::LargerText}},
        {"Ctrl+Alt+plus", press(ui::Key::Plus, mods(true, false, true)), {}},
        {"plus alone", press(ui::Key::Plus), {}},
        {"Ctrl+Shift+minus", press(ui::Key::Minus, mods(true, true)), {Command::SmallerText}},
        {"Ctrl+0", press(ui::Key::Num0, mods(true)), {Command::NormalSize}},
        {"Ctrl+Shift+F3", press(ui::Key::F3, mods(true, true)), {}},
        {"Shift+F3", press(ui::Key::F3, mods(false, true)), {Command::FindPrevious}},
        {"F3", press(ui::Key::F3), {Command::FindNext}},
        {"Ctrl+Shift+T", press(ui::Key::T, mods(true, true)), {Command::Theme}},
        {"Ctrl+T", press(ui::Key::T, mods(true)), {}},
        {"Alt+Left", press(ui::Key::ArrowLeft, mods(false, false, true)), {Command::Back}},
        {"Alt+Home", press(ui::Key::Home, mods(false, false, true)), {Command::Home}},
        {"Ctrl+backslash", press(ui::Key::Backslash, mods(true)), {Command::SidePanel}},
        {"Ctrl+comma", press(ui::Key::Comma, mods(true)), {Command::Options}},
        {"auto-repeated Ctrl+PageDown", press(ui::Key::PageDown, mods(true), true), {Command::NextPage}},
        {"release of F11", ui::ev::Key{ui::Key::F11, none, false, false}, {}},
        {"Ctrl+N, never enabled", press(ui::Key::N, mods(true)), {}},
        {"F1, never enabled", press(ui::Key::F1), {}},
        {"typed text", ui::ev::Text{"o"}, {}},
        {"a click", uitest::press({10, 10}, true), {}},
    };
    for (const Case& c : cases) {
        const Dispatched d = dispatch(c.event, false, everything());
        EXPECT_EQ(d.queue, c.queued) << c.name;
        // Consumption and queueing go together: an event is removed exactly when a command was
        // queued.
        EXPECT_EQ(d.keep, c.queued.empty()) << c.name;
    }
}

TEST(ShortcutDispatch, AFocusedFieldKeepsItsEditingKeys) {
    struct Case {
        const char* name;
        ui::Event event;
        bool acts;
    };
    // acts means the command fires even while a text field has focus. The false rows are left in
    // the input for the focused field.
    const Case cases[] = {
        {"F3", press(ui::Key::F3), true},
        {"Maj+F3", press(ui::Key::F3, mods(false, true)), true},
        {"Ctrl+F", press(ui::Key::F, mods(true)), true},
        {"Ctrl+O", press(ui::Key::O, mods(true)), true},
        {"Ctrl+W", press(ui::Key::W, mods(true)), true},
        {"F11", press(ui::Key::F11), true},
        {"Ctrl+plus", press(ui::Key::Plus, mods(true)), true},
        {"Ctrl+minus", press(ui::Key::Minus, mods(true)), true},
        {"Ctrl+0", press(ui::Key::Num0, mods(true)), true},
        {"Ctrl+Maj+T", press(ui::Key::T, mods(true, true)), true},
        {"Ctrl+G", press(ui::Key::G, mods(true)), false},
        {"Ctrl+D", press(ui::Key::D, mods(true)), false},
        {"Alt+Left", press(ui::Key::ArrowLeft, mods(false, false, true)), false},
        {"Ctrl+Page Down", press(ui::Key::PageDown, mods(true)), false},
        {"Ctrl+B", press(ui::Key::B, mods(true)), false},
        {"Ctrl+P", press(ui::Key::P, mods(true)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dispatch(c.event, true, everything()).keep, !c.acts) << c.name;
        // Without focus every row is consumed, so focus alone decides whether the false rows reach
        // the field.
        EXPECT_FALSE(dispatch(c.event, false, everything()).keep) << c.name << " acts without a focused field";
    }
}

TEST(ShortcutDispatch, CopyEvent) {
    CommandState selection_only;
    selection_only.selection = true;
    CommandState empty_document = document(0, 0);
    struct Case {
        const char* name;
        bool focus;
        CommandState state;
        bool queued;
    };
    // Copy goes to a focused field first. Otherwise it becomes CopyScreen when there is a
    // selection or a document with at least one page.
    const Case cases[] = {
        {"a focused field copies for itself", true, everything(), false},
        {"no document, no selection", false, CommandState{}, false},
        {"a document of zero pages", false, empty_document, false},
        {"a document with pages", false, everything(), true},
        {"a selection", false, selection_only, true},
        {"a selection, but a focused field", true, selection_only, false},
    };
    for (const Case& c : cases) {
        const Dispatched d = dispatch(ui::ev::Copy{}, c.focus, c.state);
        EXPECT_EQ(d.keep, !c.queued) << c.name;
        EXPECT_EQ(d.queue, c.queued ? std::vector<Command>{Command::CopyScreen} : std::vector<Command>{}) << c.name;
    }
}

TEST(ShortcutDispatch, DisabledCommandsStayInTheInput) {
    CommandState no_search = everything();
    no_search.search_text = false;
    CommandState first_page = everything();
    first_page.current_page = 0;
    CommandState largest = everything();
    largest.text_size.step = 0;
    struct Case {
        const char* name;
        ui::Event event;
        CommandState state;
    };
    // Each key is bound and acts under everything(). Turning off only the condition its command
    // needs leaves the event unconsumed and queues nothing.
    const Case cases[] = {
        {"F3 with an empty search field", press(ui::Key::F3), no_search},
        {"Ctrl+Page Up on the first page", press(ui::Key::PageUp, mods(true)), first_page},
        {"Ctrl+plus at the largest size", press(ui::Key::Plus, mods(true)), largest},
    };
    for (const Case& c : cases) {
        const Dispatched d = dispatch(c.event, false, c.state);
        EXPECT_TRUE(d.keep) << c.name;
        EXPECT_TRUE(d.queue.empty()) << c.name;
    }
}

TEST(ShortcutDispatch, TwoPressesQueueTwiceInOrder) {
    ui::InputState in;
    in.events = {press(ui::Key::F11), ui::ev::Text{"x"}, press(ui::Key::Plus, mods(true)), press(ui::Key::F11),
                 ui::ev::Key{ui::Key::F11, {}, false, false}};
    std::vector<Command> queue;
    const CommandState s = everything();
    // retain_events keeps an event when the predicate returns true. Consumed presses are dropped
    // in order, and each F11 press queues FullScreen again.
    in.retain_events([&](const ui::Event& e) { return app::dispatch_shortcut(e, false, s, queue); });
    EXPECT_EQ(queue, (std::vector<Command>{Command::FullScreen, Command::LargerText, Command::FullScreen}));
    // Only the typed text and the F11 release survive, in their original order.
    ASSERT_EQ(in.events.size(), 2u) << "the text and the release stay";
    EXPECT_TRUE(std::holds_alternative<ui::ev::Text>(in.events[0]));
}

// The pass runs before the widgets: what it removes, a focused field never sees; what it
// leaves, the field does.
TEST(ShortcutDispatch, RemovedEventsNeverReachAFocusedField) {
    uitest::Harness h;
    std::string text = "signet";
    bool saw_f11 = false, saw_g = false;
    auto field = uitest::Harness::in_window([&](ui::Context&) {
        // Focus is requested during the first frame only; later frames keep it without asking.
        if (ImGui::GetFrameCount() <= 1) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", &text);
        // The flags accumulate over frames: whether the key ever reached ImGui as pressed after
        // the dispatch pass filtered the input.
        saw_f11 |= ImGui::IsKeyPressed(static_cast<int>(ui::Key::F11));
        saw_g |= ImGui::IsKeyPressed(static_cast<int>(ui::Key::G));
    });
    h.settle(field);
    ASSERT_TRUE(h.ctx.wants_keyboard_input());
    std::vector<Command> queue;
    const CommandState s = everything();
    h.frame({press(ui::Key::F11), press(ui::Key::G, mods(true))}, [&](ui::Context& ctx) {
        // Focus is read before filtering and passed to the dispatcher, which uses it to leave
        // Ctrl+G to the field.
        const bool focus = ctx.wants_keyboard_input();
        ctx.input_mut().retain_events([&](const ui::Event& e) { return app::dispatch_shortcut(e, focus, s, queue); });
        field(ctx);
    });
    h.settle(field);
    // F11 acts despite the focus and is removed, so the field never sees it. Ctrl+G is left, so
    // the field sees G, and the text is still unchanged by it.
    EXPECT_EQ(queue, std::vector<Command>{Command::FullScreen});
    EXPECT_FALSE(saw_f11);
    EXPECT_TRUE(saw_g);
    EXPECT_EQ(text, "signet");
}

}  // namespace
