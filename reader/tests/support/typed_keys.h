// The events the shell sends for keys typed fast: a shortcut, then text and Enter.
#pragma once

#include "ui/input.h"

#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// Ctrl with `key`, pressed and let go.
inline void press_chord(std::vector<ui::Event>& events, ui::Key key) {
    events.push_back(ui::ev::Key{key, ui::Modifiers::ctrl_only(), true, false});
    events.push_back(ui::ev::Key{key, ui::Modifiers::ctrl_only(), false, false});
}

// Each character's key goes down, its text comes, the key goes up; "\n" is Enter, and a
// character without a key of its own sends its text alone.
inline void type_text(std::vector<ui::Event>& events, std::string_view text) {
    for (const char c : text) {
        ui::Key k = ui::Key::None;
        if (c >= 'a' && c <= 'z') k = ui::Key(int(ui::Key::A) + (c - 'a'));
        if (c >= '0' && c <= '9') k = ui::Key(int(ui::Key::Num0) + (c - '0'));
        if (c == ' ') k = ui::Key::Space;
        if (c == '\n') k = ui::Key::Enter;
        if (k != ui::Key::None) events.push_back(ui::ev::Key{k, {}, true, false});
        if (c != '\n') events.push_back(ui::ev::Text{std::string(1, c)});
        if (k != ui::Key::None) events.push_back(ui::ev::Key{k, {}, false, false});
    }
}

}  // namespace fixtures
