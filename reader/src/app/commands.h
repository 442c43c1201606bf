// Everything the reader window offers through its menus, toolbar and keyboard is a
// Command: its label, its keyboard shortcut, its shortcut and tooltip texts, and the rule
// that says whether it can run in the window's present state. Menus, toolbar, overlay
// and shortcut dispatch read them here; the command handler asks the same rule again
// before it acts.
#pragma once

#include "config/text_size.h"
#include "ui/input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One byte; the codes are fixed (the settings never store them, but tests and the
// scripted runs name them).
enum class Command : std::uint8_t {
    Open = 0,
    Close = 1,
    Quit = 2,
    PrintPage = 3,
    CopyScreen = 4,
    CopyPage = 5,
    Find = 6,
    FindNext = 7,
    FindPrevious = 8,
    DocumentInfo = 9,
    AddBookmark = 10,
    ManageBookmarks = 11,
    DocumentBookmarks = 12,
    FullScreen = 13,
    SidePanel = 14,
    LargerText = 15,
    SmallerText = 16,
    NormalSize = 17,
    Theme = 18,
    Back = 19,
    Forward = 20,
    Home = 21,
    PreviousPage = 22,
    NextPage = 23,
    GoTo = 24,
    Options = 25,
    Associate = 26,
    Dissociate = 27,
    NewWindow = 28,
    Guide = 29,
    Shortcuts = 30,
    About = 31,
};

inline constexpr std::size_t COMMAND_COUNT = 32;

constexpr std::uint8_t code(Command c) { return static_cast<std::uint8_t>(c); }

inline constexpr std::array<std::string_view, COMMAND_COUNT> COMMAND_LABELS = {
    "Ouvrir…",
    "Fermer",
    "Quitter",
    "Imprimer la page…",
    "Copier l'écran",
    "Copier la page",
    "Rechercher…",
    "Rechercher le suivant",
    "Rechercher le précédent",
    "Informations du document",
    "Ajouter un signet ici",
    "Gérer les signets…",
    "Signets du document",
    "Lecture plein écran",
    "Panneau latéral",
    "Agrandir le texte",
    "Réduire le texte",
    "Taille normale",
    "Thème clair ou sombre",
    "Précédent",
    "Suivant",
    "Accueil",
    "Page précédente",
    "Page suivante",
    "Aller à…",
    "Options…",
    "Associer les fichiers .pdb…",
    "Retirer l'association",
    "Nouvelle fenêtre",
    "Guide de Quorvin Reader",
    "Raccourcis clavier",
    "À propos de Quorvin Reader",
};

constexpr std::string_view label(Command c) { return COMMAND_LABELS[code(c)]; }

// A set of commands, one bit per code.
class CommandSet {
public:
    constexpr CommandSet() = default;
    constexpr CommandSet(std::initializer_list<Command> commands) {
        for (Command c : commands) bits_ |= bit(c);
    }
    constexpr bool contains(Command c) const { return (bits_ & bit(c)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    friend constexpr bool operator==(const CommandSet&, const CommandSet&) = default;

private:
    static constexpr std::uint32_t bit(Command c) { return std::uint32_t{1} << code(c); }
    std::uint32_t bits_ = 0;
};

// What the enabled rule reads: a snapshot of the window taken once for a frame.
struct CommandState {
    std::uint32_t current_page = 0;  // from 0; 0 without a loaded document
    std::uint32_t page_count = 0;    // 0 without a loaded document
    float page_progress = 0;         // percent of the current page read, 0 to 100
    config::TextSize text_size;      // the live text size
    bool document_loaded = false;
    bool can_close = false;          // a document, or the error of a failed opening, is shown
    bool history_back = false;
    bool history_forward = false;
    bool dark = false;               // the live theme
    bool search_text = false;        // the toolbar's search field is not empty
    bool selection = false;          // the current page holds a non-empty selection

    // A loaded document with at least one page.
    constexpr bool has_pages() const { return document_loaded && page_count != 0; }
    friend bool operator==(const CommandState&, const CommandState&) = default;
};

// Where the page view stands in the current page, as the page's progress reads it.
struct PageScroll {
    float offset = 0;                 // points from the page's top
    float content_height = 0;         // points; measured and estimated heights together
    bool heights_measured = false;    // no item height is an estimate any more
    std::size_t first_item = 0;       // the view's item range, first..end
    std::size_t end_item = 0;
    std::optional<std::size_t> top_item;  // the item at the view's top edge
};

// How far the page is read, 0 to 100. While item heights are still partly estimated and
// the view is between the page's ends, the share of items above the view's top stands in
// for the offset, which the estimates would skew.
float page_progress(const PageScroll& scroll);

// Whether the command can run in `state`, by its own rule alone. Codes 0 to 31.
bool command_enabled(Command command, const CommandState& state);

// A keyboard shortcut. The flags are 0 or 1; only alt, shift and command are ever set
// (command is the platform's command modifier, Ctrl here).
struct Shortcut {
    std::uint8_t alt = 0, ctrl = 0, shift = 0, mac_cmd = 0, command = 0;
    Command cmd = Command::Open;
    ui::Key key = ui::Key::None;
};

// Tried in this order; the first row of a command gives its shortcut text.
inline constexpr std::array<Shortcut, 26> SHORTCUT_TABLE = {{
    {0, 0, 0, 0, 1, Command::Open, ui::Key::O},
    {0, 0, 0, 0, 1, Command::PrintPage, ui::Key::P},
    {0, 0, 0, 0, 1, Command::Close, ui::Key::W},
    {0, 0, 0, 0, 1, Command::CopyScreen, ui::Key::C},
    {0, 0, 0, 0, 1, Command::Find, ui::Key::F},
    {0, 0, 0, 0, 0, Command::FindNext, ui::Key::F3},
    {0, 0, 1, 0, 0, Command::FindPrevious, ui::Key::F3},
    {0, 0, 0, 0, 1, Command::DocumentInfo, ui::Key::I},
    {0, 0, 0, 0, 1, Command::AddBookmark, ui::Key::D},
    {0, 0, 0, 0, 1, Command::ManageBookmarks, ui::Key::B},
    {0, 0, 0, 0, 0, Command::FullScreen, ui::Key::F11},
    {0, 0, 0, 0, 1, Command::SidePanel, ui::Key::Backslash},
    {0, 0, 0, 0, 1, Command::LargerText, ui::Key::Plus},
    {0, 0, 0, 0, 1, Command::LargerText, ui::Key::Equals},
    {0, 0, 0, 0, 1, Command::SmallerText, ui::Key::Minus},
    {0, 0, 0, 0, 1, Command::NormalSize, ui::Key::Num0},
    {0, 0, 1, 0, 1, Command::Theme, ui::Key::T},
    {0, 0, 0, 0, 1, Command::GoTo, ui::Key::G},
    {1, 0, 0, 0, 0, Command::Back, ui::Key::ArrowLeft},
    {1, 0, 0, 0, 0, Command::Forward, ui::Key::ArrowRight},
    {1, 0, 0, 0, 0, Command::Home, ui::Key::Home},
    {0, 0, 0, 0, 1, Command::PreviousPage, ui::Key::PageUp},
    {0, 0, 0, 0, 1, Command::NextPage, ui::Key::PageDown},
    {0, 0, 0, 0, 1, Command::Options, ui::Key::Comma},
    {0, 0, 0, 0, 1, Command::NewWindow, ui::Key::N},
    {0, 0, 0, 0, 0, Command::Guide, ui::Key::F1},
}};

// The text that shows the command's shortcut ("Ctrl+Maj+T", "Alt+←"); Quitter gives
// "Alt+F4", which the window manager handles itself; empty without a shortcut.
std::string shortcut_text(Command command);

// The hover text of a button that runs the command: its label without trailing "…",
// then " (shortcut)" when it has one.
std::string command_tooltip(Command command);

// A document's character-set name as the information window shows it ("UTF-8",
// "Shift_JIS", "windows-1252").
std::string charset_display_name(std::string_view name);

// One event of the frame's input, as the predicate of a pass over the event list before
// any widget runs: answers false when the event became a command (appended to `queue`)
// and must leave the input, true to keep it. `has_focus`: a text field holds the keyboard.
bool dispatch_shortcut(const ui::Event& event, bool has_focus, const CommandState& state,
                       std::vector<Command>& queue);

}  // namespace app
