/*
 * Table tests of the key translation functions: key_from_glfw maps a GLFW key code and the
 * layout's key name to a ui::Key, clipboard_event turns a key and modifiers into an optional Copy,
 * Cut or Paste event, and key_name gives a key's English name. Each loop streams its input with
 * the expectation so the failing case is named.
 */
#include "shell/keys.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

TEST(Keys, LayoutNameWinsForPrintableKeys) {
    struct Case { int glfw; const char* name; ui::Key want; };
    // A single-byte name wins over the physical position (the Q position naming "a" gives A); null
    // names, keypad keys and function keys go by position, and a lone modifier gives None.
    const Case cases[] = {
        {GLFW_KEY_O, "o", ui::Key::O},
        {GLFW_KEY_Q, "a", ui::Key::A},   // AZERTY: the US Q position prints "a"
        {GLFW_KEY_W, "z", ui::Key::Z},
        {GLFW_KEY_O, nullptr, ui::Key::O},
        {GLFW_KEY_MINUS, "-", ui::Key::Minus},
        {GLFW_KEY_KP_ADD, nullptr, ui::Key::Plus},
        {GLFW_KEY_EQUAL, "=", ui::Key::Equals},
        {GLFW_KEY_SEMICOLON, "m", ui::Key::M},
        {GLFW_KEY_F3, nullptr, ui::Key::F3},
        {GLFW_KEY_PAGE_DOWN, nullptr, ui::Key::PageDown},
        {GLFW_KEY_KP_ENTER, nullptr, ui::Key::Enter},
        {GLFW_KEY_LEFT_SHIFT, nullptr, ui::Key::None},
        {GLFW_KEY_2, "é", ui::Key::Num2},  // a multi-byte name falls back to the position
    };
    for (const Case& c : cases) EXPECT_EQ(shell::key_from_glfw(c.glfw, c.name), c.want) << c.glfw;
}

TEST(Keys, ClipboardShortcutsBecomeEvents) {
    // Modifier sets come from modifiers_from_glfw, so that mapping is exercised as well.
    const ui::Modifiers none{}, ctrl = shell::modifiers_from_glfw(GLFW_MOD_CONTROL), shift = shell::modifiers_from_glfw(GLFW_MOD_SHIFT),
                        ctrl_shift = shell::modifiers_from_glfw(GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    enum Kind { None, Copy, Cut, Paste };
    struct Case { ui::Key key; ui::Modifiers mods; Kind want; };
    // Only the exact modifier set counts: Ctrl+Shift+C, Shift+V and bare Delete give no event.
    const Case cases[] = {
        {ui::Key::C, ctrl, Copy},       {ui::Key::Insert, ctrl, Copy}, {ui::Key::X, ctrl, Cut},
        {ui::Key::Delete, shift, Cut},  {ui::Key::V, ctrl, Paste},     {ui::Key::Insert, shift, Paste},
        {ui::Key::C, none, None},       {ui::Key::C, ctrl_shift, None}, {ui::Key::Delete, none, None},
        {ui::Key::V, shift, None},
    };
    for (const Case& c : cases) {
        auto e = shell::clipboard_event(c.key, c.mods, "collé");
        // Any alternative other than the three counts as None, so it fails wherever a shortcut is
        // expected.
        Kind got = !e ? None
                   : std::holds_alternative<ui::ev::Copy>(*e) ? Copy
                   : std::holds_alternative<ui::ev::Cut>(*e)  ? Cut
                   : std::holds_alternative<ui::ev::Paste>(*e) ? Paste
                                                               : None;
        EXPECT_EQ(got, c.want) << ui::key_name(c.key);
        // Only Paste carries text, taken from the third argument.
        if (got == Paste) {
            EXPECT_EQ(std::get<ui::ev::Paste>(*e).text, "collé");
        }
    }
}

TEST(Keys, EnglishNames) {
    struct Case { ui::Key key; const char* name; };
    const Case cases[] = {{ui::Key::O, "O"}, {ui::Key::F3, "F3"}, {ui::Key::F12, "F12"}, {ui::Key::Num0, "0"},
                          {ui::Key::PageDown, "PageDown"}, {ui::Key::Escape, "Escape"}, {ui::Key::Z, "Z"}};
    for (const Case& c : cases) EXPECT_EQ(ui::key_name(c.key), c.name);
}

}  // namespace
