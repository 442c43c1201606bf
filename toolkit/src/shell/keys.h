// GLFW keys to the toolkit's logical keys, and the clipboard shortcuts.
#pragma once

#include "ui/input.h"

#include <optional>

namespace shell {

// `layout_name` is what the keyboard layout prints on the key (glfwGetKeyName), or null;
// it wins for printable keys so shortcuts follow the layout.
ui::Key key_from_glfw(int glfw_key, const char* layout_name);
ui::Modifiers modifiers_from_glfw(int glfw_mods);
// Ctrl+C, Ctrl+Insert → Copy; Ctrl+X, Shift+Delete → Cut; Ctrl+V, Shift+Insert → Paste.
// `clipboard` is read only for Paste.
std::optional<ui::Event> clipboard_event(ui::Key key, ui::Modifiers mods, const char* clipboard);

}  // namespace shell
