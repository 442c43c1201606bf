/*
 * Translates GLFW key codes and modifier bits into the toolkit's logical keys and modifiers, and
 * recognises the clipboard shortcuts among them. key_from_glfw first tries the single character
 * the keyboard layout prints on the key, through from_name, and only then falls back to the
 * physical GLFW code. Letters, digits and punctuation therefore follow the layout, while arrows,
 * function, editing and keypad keys go by code.
 */
#include "shell/keys.h"

#include <GLFW/glfw3.h>

#include <cstring>

namespace shell {

namespace {

// Only a name of exactly one character counts; null, empty and longer names give None, so the
// caller falls back to the key code. The arithmetic below needs ui::Key::A to Z and Num0 to Num9
// to be contiguous in the enum.
ui::Key from_name(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[1] != '\0') return ui::Key::None;
    char c = name[0];
    // Letters map without regard to case: 'q' and 'Q' both give A + 16, which is Key::Q.
    if (c >= 'a' && c <= 'z') return ui::Key(int(ui::Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return ui::Key(int(ui::Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9') return ui::Key(int(ui::Key::Num0) + (c - '0'));
    switch (c) {
        case '-': return ui::Key::Minus;
        case '+': return ui::Key::Plus;
        case '=': return ui::Key::Equals;
        case ',': return ui::Key::Comma;
        case '.': return ui::Key::Period;
        case '\\': return ui::Key::Backslash;
        case '/': return ui::Key::Slash;
        default: return ui::Key::None;
    }
}

}  // namespace

ui::Key key_from_glfw(int k, const char* layout_name) {
    // The layout's name wins: on a layout where the key GLFW calls Z prints 'y', the result is
    // Key::Y.
    if (ui::Key named = from_name(layout_name); named != ui::Key::None) return named;
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return ui::Key(int(ui::Key::A) + (k - GLFW_KEY_A));
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return ui::Key(int(ui::Key::Num0) + (k - GLFW_KEY_0));
    // Keypad digits fold into the main digit keys, just as keypad Enter, minus, plus, decimal and
    // divide fold into their main keys below.
    if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return ui::Key(int(ui::Key::Num0) + (k - GLFW_KEY_KP_0));
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return ui::Key(int(ui::Key::F1) + (k - GLFW_KEY_F1));
    switch (k) {
        case GLFW_KEY_DOWN: return ui::Key::ArrowDown;
        case GLFW_KEY_LEFT: return ui::Key::ArrowLeft;
        case GLFW_KEY_RIGHT: return ui::Key::ArrowRight;
        case GLFW_KEY_UP: return ui::Key::ArrowUp;
        case GLFW_KEY_ESCAPE: return ui::Key::Escape;
        case GLFW_KEY_TAB: return ui::Key::Tab;
        case GLFW_KEY_BACKSPACE: return ui::Key::Backspace;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return ui::Key::Enter;
        case GLFW_KEY_SPACE: return ui::Key::Space;
        case GLFW_KEY_INSERT: return ui::Key::Insert;
        case GLFW_KEY_DELETE: return ui::Key::Delete;
        case GLFW_KEY_HOME: return ui::Key::Home;
        case GLFW_KEY_END: return ui::Key::End;
        case GLFW_KEY_PAGE_UP: return ui::Key::PageUp;
        case GLFW_KEY_PAGE_DOWN: return ui::Key::PageDown;
        case GLFW_KEY_MINUS:
        case GLFW_KEY_KP_SUBTRACT: return ui::Key::Minus;
        case GLFW_KEY_KP_ADD: return ui::Key::Plus;
        case GLFW_KEY_EQUAL: return ui::Key::Equals;
        case GLFW_KEY_COMMA: return ui::Key::Comma;
        case GLFW_KEY_PERIOD:
        case GLFW_KEY_KP_DECIMAL: return ui::Key::Period;
        case GLFW_KEY_BACKSLASH: return ui::Key::Backslash;
        case GLFW_KEY_SLASH:
        case GLFW_KEY_KP_DIVIDE: return ui::Key::Slash;
        default: return ui::Key::None;
    }
}

ui::Modifiers modifiers_from_glfw(int m) {
    ui::Modifiers mods;
    mods.alt = (m & GLFW_MOD_ALT) != 0;
    mods.ctrl = (m & GLFW_MOD_CONTROL) != 0;
    // Command mirrors Control, so shortcuts written for either modifier fire on Control; no GLFW
    // bit sets command by itself.
    mods.command = mods.ctrl;
    mods.shift = (m & GLFW_MOD_SHIFT) != 0;
    return mods;
}

std::optional<ui::Event> clipboard_event(ui::Key key, ui::Modifiers mods, const char* clipboard) {
    using ui::Key;
    // A shortcut needs its exact modifier: with Alt held, or with both Control and Shift, neither
    // flag is set, so Ctrl+Shift+C gives no clipboard event.
    const bool ctrl = (mods.ctrl || mods.command) && !mods.shift && !mods.alt;
    const bool shift = mods.shift && !(mods.ctrl || mods.command) && !mods.alt;
    if ((ctrl && key == Key::C) || (ctrl && key == Key::Insert)) return ui::ev::Copy{};
    if ((ctrl && key == Key::X) || (shift && key == Key::Delete)) return ui::ev::Cut{};
    // A null clipboard still gives a Paste event, with empty text.
    if ((ctrl && key == Key::V) || (shift && key == Key::Insert))
        return ui::ev::Paste{clipboard != nullptr ? std::string(clipboard) : std::string()};
    return std::nullopt;
}

}  // namespace shell
