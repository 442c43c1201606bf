// The input that belongs to the window as a whole rather than to one widget: the Escape
// key, dropped files, zoom gestures and the keys that scroll the page. The frame handles
// them before any panel is built; what it takes never reaches a widget.
#pragma once

#include "app/commands.h"
#include "config/text_size.h"
#include "ui/input.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the Escape key acts on in a frame, by the first row that applies.
enum class EscapeTarget : std::uint8_t {
    Popup,       // a menu or list is open: the toolkit closes it
    GoTo,        // the Go-to window closes, alone
    Dialogs,     // every other open dialog closes
    Opening,     // the opening in progress is given up
    FullScreen,  // full-screen reading ends
    Nothing,     // the key stays with the widgets
};

// Whether the command puts the keyboard focus in a text field (the search box, Go-to's
// field): the keys typed after its shortcut are meant for that field.
bool focuses_a_field(Command command);

// Takes every press of `key` made without Ctrl out of the frame's input (Shift and Alt make
// no difference), repeats included, among its first `end` events; answers how many there were.
std::uint32_t consume_presses(ui::InputState& input, ui::Key key,
                              std::size_t end = std::numeric_limits<std::size_t>::max());

// Where the first of `events` that `dispatch_shortcut` turns into a command is; their count
// when none is. Escape acts in the order it was typed: one typed after a shortcut is left
// for the frame after it, where it finds what the command opened or closed.
std::size_t first_shortcut_event(const std::vector<ui::Event>& events, bool has_focus, const CommandState& state);

// Whether `events` hold, from `first` on, an Escape press that the Escape step takes.
bool escape_pressed_from(const std::vector<ui::Event>& events, std::size_t first);

// Whether a file of this name can be opened: a Palm database or one of TEXT_EXTENSIONS, in
// any letter case. A name whose only dot is its first character has no extension.
bool openable_name(const std::filesystem::path& path);

// The first of the dropped paths that can be opened; the others are ignored.
std::optional<std::filesystem::path> first_openable(const std::vector<std::string>& dropped);

// Adds a frame's zoom factor to `accumulator` (the natural logarithm of the zoom not yet
// turned into a text-size step) and answers the step to take, if any; a step empties the
// accumulator. At most one step per call, however large the factor.
std::optional<Command> zoom_step(float& accumulator, float factor);

// The pixel size of the reading text at `size`, as the scroll keys measure a line.
std::uint32_t scroll_text_px(const config::TextSize& size);

// How far one arrow key scrolls, in points: a line of the sans-serif face at `px`.
float scroll_line_step(std::uint32_t px);

}  // namespace app
