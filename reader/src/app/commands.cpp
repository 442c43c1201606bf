/*
 * Holds the enabled rule, the shortcut and tooltip texts, the charset display names and the
 * keyboard dispatch. dispatch_shortcut runs before any widget: it maps a key press through
 * shortcut_command and SHORTCUT_TABLE. It then filters the command through FOCUS_COMMANDS when a
 * field has the focus, and through command_enabled, before queuing it. The command handler applies
 * command_enabled again before acting.
 */
#include "app/commands.h"

#include <optional>
#include <variant>

namespace app {

// Any command that needs pages requires a loaded document with at least one page.
bool command_enabled(Command command, const CommandState& s) {
    const bool pages = s.has_pages();
    const config::TextSize& size = s.text_size;
    switch (command) {
        case Command::Open:
        case Command::Quit:
        case Command::ManageBookmarks:
        case Command::DocumentBookmarks:
        case Command::FullScreen:
        case Command::SidePanel:
        case Command::Theme:
        case Command::Options:
        case Command::Associate:
        case Command::Dissociate:
        case Command::Shortcuts:
        case Command::About:
            return true;
        case Command::NewWindow:
        case Command::Guide:
            return false;
        case Command::Close:
            return s.can_close;
        case Command::DocumentInfo:
            return s.document_loaded;
        case Command::PrintPage:
        case Command::CopyScreen:
        case Command::CopyPage:
        case Command::Find:
        case Command::AddBookmark:
        case Command::Home:
        case Command::GoTo:
            return pages;
        case Command::FindNext:
        case Command::FindPrevious:
            return pages && s.search_text;
        case Command::Back:
            return pages && s.history_back;
        case Command::Forward:
            return pages && s.history_forward;
        case Command::PreviousPage:
            return pages && s.current_page != 0;
        case Command::NextPage:
            // The page is widened to 64 bits so that adding 1 cannot wrap. Example: page 119 of
            // 120 gives 120 < 120, which is false, so the command is disabled on the last page.
            return pages && std::uint64_t{s.current_page} + 1 < s.page_count;
        // The size commands are enabled exactly when they would change the size.
        case Command::LargerText:
            return size.step > 0;
        case Command::SmallerText:
            return size.step < 7;
        case Command::NormalSize:
            return !(size == config::TextSize{});
    }
    // Reached only for a value outside the named codes.
    return false;
}

namespace {

// Gives French names or symbols for the keys listed here; every other key uses ui::key_name.
std::string_view key_display(ui::Key key) {
    switch (key) {
        case ui::Key::ArrowLeft: return "←";
        case ui::Key::ArrowRight: return "→";
        case ui::Key::Home: return "Début";
        case ui::Key::PageUp: return "Page préc.";
        case ui::Key::PageDown: return "Page suiv.";
        case ui::Key::Comma: return ",";
        case ui::Key::Backslash: return "\\";
        case ui::Key::Minus: return "−";
        case ui::Key::Plus: return "+";
        case ui::Key::Num0: return "0";
        default: return ui::key_name(key);
    }
}

// LargerText has two rows, Plus and Equals; Plus comes first, so its text is "Ctrl++".
const Shortcut* first_shortcut(Command command) {
    for (const Shortcut& s : SHORTCUT_TABLE)
        if (s.cmd == command) return &s;
    return nullptr;
}

}  // namespace

std::string shortcut_text(Command command) {
    if (command == Command::Quit) return "Alt+F4";
    const Shortcut* s = first_shortcut(command);
    if (s == nullptr) return {};
    std::string text;
    // Modifiers appear in the order Ctrl, Maj, Alt. Example: the Theme row sets command and shift,
    // which gives "Ctrl+Maj+T".
    if (s->command) text += "Ctrl+";
    if (s->shift) text += "Maj+";
    if (s->alt) text += "Alt+";
    text += key_display(s->key);
    return text;
}

std::string command_tooltip(Command command) {
    constexpr std::string_view ellipsis = "…";
    std::string_view text = label(command);
    while (text.ends_with(ellipsis)) text.remove_suffix(ellipsis.size());
    std::string tip(text);
    const std::string shortcut = shortcut_text(command);
    if (!shortcut.empty()) tip += " (" + shortcut + ")";
    return tip;
}

std::string charset_display_name(std::string_view name) {
    if (name == "big5") return "Big5";
    if (name == "shift_jis") return "Shift_JIS";
    // Names starting with "windows-" are kept as given; any other name has its ASCII letters
    // upper-cased, so "utf-8" shows as "UTF-8".
    if (name.size() >= 8 && name.starts_with("windows-")) return std::string(name);
    std::string shown(name);
    for (char& c : shown)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return shown;
}

namespace {

// The commands a focused text field lets through: none of them is a key the field
// needs for editing or moving.
constexpr CommandSet FOCUS_COMMANDS{
    Command::Open,       Command::Close,       Command::Find,        Command::FindNext,   Command::FindPrevious,
    Command::FullScreen, Command::LargerText,  Command::SmallerText, Command::NormalSize, Command::Theme,
};

std::optional<Command> shortcut_command(const ui::ev::Key& key) {
    // The platform command modifier counts the same as Ctrl.
    const bool command_held = key.modifiers.ctrl || key.modifiers.command;
    // The text-size keys sit on different keys (and levels) across layouts, so only
    // Ctrl without Alt counts for them, whatever Shift says.
    switch (key.key) {
        case ui::Key::Minus:
        case ui::Key::Plus:
        case ui::Key::Equals:
        case ui::Key::Num0: {
            // For the size keys, Shift is ignored, so Ctrl+Shift+= still gives LargerText. Alt
            // held turns the key away.
            if (!command_held || key.modifiers.alt) return std::nullopt;
            if (key.key == ui::Key::Minus) return Command::SmallerText;
            if (key.key == ui::Key::Num0) return Command::NormalSize;
            return Command::LargerText;
        }
        default: break;
    }
    // Every flag must match exactly, so an extra modifier matches no row: Shift+F3 gives
    // FindPrevious, but Ctrl+Shift+O gives nothing.
    for (const Shortcut& s : SHORTCUT_TABLE)
        if (s.key == key.key && (s.command != 0) == command_held && (s.alt != 0) == key.modifiers.alt &&
            (s.shift != 0) == key.modifiers.shift)
            return s.cmd;
    return std::nullopt;
}

}  // namespace

bool dispatch_shortcut(const ui::Event& event, bool has_focus, const CommandState& state,
                       std::vector<Command>& queue) {
    if (std::holds_alternative<ui::ev::Copy>(event)) {
        // A focused field copies its own selection.
        if (has_focus || !(state.has_pages() || state.selection)) return true;
        queue.push_back(Command::CopyScreen);
        return false;
    }
    const auto* key = std::get_if<ui::ev::Key>(&event);
    // Key releases stay in the input untouched.
    if (key == nullptr || !key->pressed) return true;  // auto-repeats are presses too
    const std::optional<Command> command = shortcut_command(*key);
    if (!command) return true;
    // A focused field keeps every other shortcut; for example, Alt+← stays with the field instead
    // of going back.
    if (has_focus && !FOCUS_COMMANDS.contains(*command)) return true;
    // A disabled command is not queued, and its key event stays in the input.
    if (!command_enabled(*command, state)) return true;
    queue.push_back(*command);
    return false;
}

}  // namespace app
