// The application state of the reader window: built once when the window opens, owned
// by the toolkit's shell, updated once per frame on the UI thread.
//
// [SECTION] start values
// [SECTION] App
#pragma once

#include "app/addresses.h"
#include "app/commands.h"
#include "app/goto_dialog.h"
#include "app/opening.h"
#include "app/options_dialog.h"
#include "app/screenshot_run.h"
#include "app/search.h"
#include "app/status_bar.h"
#include "app/themes.h"
#include "app/toolbar.h"
#include "app/window_input.h"
#include "config/settings_state.h"
#include "config/start_options.h"
#include "layout/page_style.h"
#include "loading/loading.h"
#include "nav/history.h"
#include "sidebar/probes.h"
#include "sidebar/side_panel.h"
#include "shell/app.h"
#include "sys/channel.h"
#include "ui/input.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class PanelLayout;
}

namespace app {

// ---------------------------------------------------------------------------
// [SECTION] start values
// ---------------------------------------------------------------------------

// What the application creator takes from the command line for the App.
struct AppStart {
    std::optional<std::uint64_t> follow_link;
    std::optional<std::filesystem::path> document;
    std::optional<ScreenshotRun> scripted_run;  // present exactly in a --screenshot run
    std::optional<std::string> find;
    std::optional<std::string> follow;
    std::optional<std::string> path;
    bool dialog_options = false;
    bool dialog_assoc = false;
    bool fullscreen = false;
    std::optional<config::InfoKind> info_dialog;
    std::optional<config::SidebarTab> panel;
    std::optional<std::uint8_t> open_menu;
    std::optional<std::filesystem::path> settings_path;  // none: the settings live in memory
    std::optional<std::uint32_t> page;
    std::uint32_t scroll = 0;  // points
    bool dark = false;
    bool saving_enabled = true;
    config::SettingsClock clock;  // tests; empty: the monotonic clock
    sidebar::ProbeFunction probe = nullptr;  // the recent-file probe; none: recent files are not probed
};

// A closed dialog.
inline constexpr std::uint8_t CLOSED = 255;
// Full-screen reading, and whether the window was maximized before it.
enum class FullScreen : std::uint8_t { Off, FromNormal, FromMaximized };

// The Go-to dialog's state while it is open.
struct GoToDialog {
    std::string text;                  // what the field holds
    std::optional<std::string> error;  // why the last entry was refused
    bool request_focus = true;         // the field takes the keyboard focus on its next frame
    float height = 0;                  // the window's height, once measured
};

// What the bars and the side panel show, read from the window's state. A frame whose later
// steps change it asks for the frame that shows the change.
struct ShownState {
    CommandState commands;  // its progress only as the counter rounds it
    std::string counter;
    std::string find_counter;
    bool panel = false;  // with full-screen reading, which of the bars and the panel are shown
    FullScreen fullscreen{};
    std::vector<StatusLabel> status;  // empty while the bars are hidden
    std::vector<sidebar::SidebarRow> side;
    std::string side_hint;
    friend bool operator==(const ShownState&, const ShownState&) = default;
};

// Removes and returns bookmark `index` (below the list's length) of `list`.
config::Bookmark remove_bookmark(std::vector<config::Bookmark>& list, std::size_t index);

// Navigation codes of App::navigate, in the order of their commands.
enum class Move : std::uint8_t { Back = 0, Forward = 1, Home = 2, PreviousPage = 3, NextPage = 4, GoTo = 5 };

// "Quorvin Reader 0.1.18": the window's title without a document.
std::string application_title();

// Bookmark labels longer than this many characters are cut, "…" ending them.
inline constexpr std::size_t MAX_BOOKMARK_LABEL = 200;
// A label taken from the page text keeps this many characters, then "…".
inline constexpr std::size_t MAX_EXCERPT_LABEL = 48;

// ---------------------------------------------------------------------------
// [SECTION] App
// ---------------------------------------------------------------------------

class App final : public shell::Application {
public:
    // Everything the window needs before its first frame, in order: renderer, settings,
    // theme, toolkit options, fonts, start-up decisions, channels, the command-line
    // document. Never fails.
    App(shell::CreationContext& cc, AppStart start);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- the shell's hooks
    void update(ui::Context& ctx, shell::Frame& frame) override;
    // Whether this frame hides the menu bar, toolbar and status bar; turns full-screen
    // reading off when the window left full screen by other means.
    bool chrome_hidden(const ui::ViewportInfo& viewport);
    // Saves what is pending, then gives up the opening in progress (its thread is not waited for).
    void on_exit() override;
    std::array<float, 4> clear_color() const override { return app::clear_color(settings.dark); }
    // In a --screenshot run, drops every pointer event: nothing the user does may change the capture.
    void raw_input_hook(ui::Context& ctx, ui::RawInput& raw) override;

    // Registered with the GPU device: logs its loss. Free of the App, which it may outlive.
    static void log_device_lost(shell::DeviceLostReason reason, std::string message);

    // ---- commands
    // Carries the command out when the window's state allows it now; otherwise nothing
    // happens, not even a repaint.
    void run_command(ui::Context& ctx, Command command);
    // What the enabled rule and the menus read of the window now.
    CommandState command_state() const;
    // What the bars (when shown) and the side panel (when shown) would show now.
    ShownState shown_state(bool bars, bool side_panel) const;

    // ---- document tasks
    // Closes the shown document (keeping its reading position) and opens `path` at the
    // start page, restoring the saved reading position when asked.
    void open_document(ui::Context& ctx, const std::filesystem::path& path, bool restore_position);
    // Gives up the opening in progress, then reads `path` at `page`: at once in a scripted
    // run, else on the loader thread, whose result a later frame takes.
    void start_loading(ui::Context& ctx, const std::filesystem::path& path, std::uint32_t page, LoadPurpose purpose);
    // Gives up the opening in progress, if any: the loader stops at its next step and its
    // result goes nowhere.
    void cancel_opening();
    // Takes the opening's result when it has arrived (or the loader ended without one) and
    // finishes it; true when the opening ended here.
    bool receive_opening(ui::Context& ctx);
    // Where the reader is in the shown document (the reading offset that bookmarks, reading
    // positions and the history take); none without a document with pages.
    std::optional<nav::Position> current_position() const;
    // Shows `offset` of the shown document, first installing `opened` when an opening for a
    // jump delivered it. With `record`, `previous` goes into the history.
    void go_to_position(ui::Context& ctx, std::optional<nav::Position> previous,
                        std::unique_ptr<loading::OpenDocument> opened, std::uint32_t offset, bool record);
    // Goes to `target`, opening its document when another is shown. `saved` becomes the history
    // again when that opening fails or is given up.
    void jump_to(ui::Context& ctx, const nav::Position& target, bool record, std::optional<nav::History> saved);
    // Carries out a navigation command; nothing without a document with pages.
    void navigate(ui::Context& ctx, Move move);
    // An accepted Go-to entry: a page through the history, or a place in the current page,
    // the position left recorded.
    void go_to_target(ui::Context& ctx, const GoToTarget& target);
    // The end of an opening made for a jump: the document is shown at the jump's offset, or
    // the notice says why not and the saved history (when given) comes back.
    void finish_jump(ui::Context& ctx, const std::filesystem::path& path, loading::LoadResult result,
                     LoadPurpose::History jump);
    // ---- search (app/search.cpp)
    // Searches the find bar's text from the reading position, or moves on from the current
    // hit when the same search is under way or over; then answers what the hits allow now.
    void start_search(ui::Context& ctx, bool backward);
    // Drains the tasks' messages, answers the pending request, writes the counter.
    void poll_search(ui::Context& ctx);
    // Stores the reading offset in the document's settings entry; true when it changed.
    bool save_reading_position();
    // Adds a bookmark at `offset` to the shown document's entry; without a label, one is made.
    void add_bookmark(std::uint32_t offset, std::optional<std::string> label);
    // Leaves the window without a document, keeping its reading position.
    void close_document(ui::Context& ctx);
    // "Ouvrir…": the desktop's file dialog, the frame waiting for it; the chosen file opens
    // at its saved reading position. Cancelling or a failed dialog leaves everything as it was.
    void open_file_dialog(ui::Context& ctx);
    // "Options…": opens the options window on the sans-serif slot; an open one stays as it is.
    void open_options();
    bool options_open() const { return options_dialog != CLOSED; }
    // Closing keeps every change already made: each took effect in its own frame.
    void close_options() { options_dialog = CLOSED; }
    // The frame's options step: the window, then each change handed to its operation.
    void options_step(ui::Context& ctx, const view::UiPalette& palette);
    // What the options window changed, from `before` to `values`; `state` is the window's next
    // state (CLOSED, or the edited slot).
    void apply_options(ui::Context& ctx, const OptionValues& before, const OptionValues& values, std::uint8_t state);
    // Opens recent file `n` at its saved reading position; nothing for an index past the list.
    void open_recent(ui::Context& ctx, std::size_t n);
    // A bookmark at the reading position, named by add_bookmark.
    void add_bookmark_here();
    // The shown document's bookmarks in offset order; empty without a document, a key or an entry.
    const std::vector<config::Bookmark>& document_bookmarks() const;
    // What the side panel's click asked for, carried out once the panels are drawn; an index or
    // a target gone meanwhile does nothing.
    void sidebar_step(ui::Context& ctx, const sidebar::SidebarAction& action);
    // The side panel's rows of the selected tab, built anew every frame, and the text shown
    // when there are none.
    std::vector<sidebar::SidebarRow> side_rows(std::string& hint) const;
    // The side panel's removal: the entry is marked changed even when `index` is past the end.
    void remove_document_bookmark(std::size_t index);
    // Turns full-screen reading on or off; the window follows, except in a scripted run.
    void toggle_fullscreen(ui::Context& ctx);
    // Switches the light and the dark theme.
    void toggle_theme(ui::Context& ctx);
    // The live text size; the settings are saved when it changed.
    void set_text_size(const config::TextSize& size);
    // Puts `text` on the clipboard, or says there is nothing to copy. `label` names what
    // was copied; `started` is when the copy command began (monotonic clock).
    void copy_text(ui::Context& ctx, std::string_view label, std::string text, std::chrono::nanoseconds started);
    // Copies the current page's selection when the page is cached and the selection has
    // text; false when it copied nothing.
    bool copy_selection(ui::Context& ctx, std::chrono::nanoseconds started);
    // "Copier l'écran": the elements painted in the last frame (all of them before any).
    void copy_screen(ui::Context& ctx, std::chrono::nanoseconds started);
    // "Copier la page": the text of the whole current page.
    void copy_page(ui::Context& ctx, std::chrono::nanoseconds started);
    // "Imprimer la page…": the print dialog, then the current page printed; logged and told.
    void print_current_page(ui::Context& ctx);
    // Opens .pdb files with the reader (on) or no longer (off); the notice tells how it went.
    void set_file_association(bool on);
    // The frame's association-proposal step: the window, then its answer.
    void assoc_step(ui::Context& ctx, const view::UiPalette& palette);
    // Follows link `link` of the page shown; true when it acted on it.
    bool follow_link(ui::Context& ctx, std::uint64_t link);
    // Asks for the link window on a web, e-mail or telephone address; any other gives a notice.
    void show_link_dialog(std::string_view address);
    // The frame's link step: the window, then the address opened when it was clicked.
    void link_step(ui::Context& ctx);
    // Checks `shown` and hands it to an "open-url" thread, or says why not.
    void open_address(ui::Context& ctx, const std::string& shown);
    // After every change of a setting: the save is due shortly (nothing when saving is off).
    void schedule_settings_save() { settings.schedule_save(); }
    // Records the reading position and writes the settings now.
    void save_settings();

    // ---- state (UI thread only)
    std::string renderer_text;  // the renderer in use, for the status bar's hover text
    config::SettingsState settings;
    sys::Sender<std::string> notice_sender;  // cloned into threads that report to the user
    sys::Receiver<std::string> notice_receiver;
    std::optional<std::string> notice;
    std::optional<std::string> save_failure_notice;  // the notice of the failed saves in a row
    std::optional<std::string> link_address;  // shown by the link window while present
    LinkKind link_kind = LinkKind::Web;
    std::optional<ScreenshotRun> scripted_run;
    loading::DocumentState document;
    nav::History history;
    std::optional<GoToDialog> goto_dialog;
    std::optional<sidebar::BookmarkRename> rename;  // a bookmark label edited in the side panel
    sidebar::RecentProbes probes;                   // what the recent files' probes found
    sidebar::RowHeights side_row_heights;           // the side panel's rows, as last laid out
    bool panel_squeezed = false;  // the window held the side panel at its narrowest maximum
    std::optional<std::uint64_t> last_registry_restart;  // frame of the last font rebuild after a ClearType overflow
    layout::LayoutKey font_setup;
    // The character reserving an inline image's room and its advance (em per point); measured
    // again by the page view after every font build.
    char32_t image_carrier = layout::PageStyle::NO_CARRIER;
    float carrier_em = 0;
    SearchSession search;  // the toolbar's search box, the search and its hits
    FullScreen fullscreen = FullScreen::Off;
    bool fullscreen_reached = false;     // the window reported full screen since full screen began
    double last_pointer_activity = 0;    // toolkit input time, seconds
    std::optional<ui::Pos2> last_pointer;     // where the pointer was in the previous frame
    std::optional<ui::Rect> overlay_rect;     // the full-screen overlay as last shown
    Opening opening;  // the opening in progress and how the next one is read
    bool shell_open_allowed = true;      // addresses may be handed to the desktop
    bool propose_association = false;
    std::uint8_t info_request = CLOSED;   // the information window's kind (config::InfoKind)
    std::uint8_t options_dialog = CLOSED;
    std::optional<std::uint8_t> open_menu;  // a menu to open, by index of MENU_TITLES
    // The reading position the save schedule saw last: page and text offset.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> last_seen_position;
    // What this frame's Escape key acts on, and whether the key was taken for it.
    EscapeTarget escape_target = EscapeTarget::Nothing;
    bool escape_taken = false;
    // This frame's Escape closes every open dialog; a dialog's step closes on it.
    bool escape_closes_dialogs() const { return escape_taken && escape_target == EscapeTarget::Dialogs; }
    // This frame's Escape gives the opening up: no dialog was open to take it.
    bool escape_cancels_opening() const { return escape_taken && escape_target == EscapeTarget::Opening; }
    float zoom_accumulator = 0;  // natural logarithm of the zoom not yet made a text-size step

private:
    using Notices = std::pair<sys::Sender<std::string>, sys::Receiver<std::string>>;
    App(shell::CreationContext& cc, AppStart start, Notices notices);

    void finish_loading(ui::Context& ctx, const std::filesystem::path& path, LoadPurpose purpose,
                        loading::LoadResult result, std::uint64_t elapsed_ms);
    // Takes a finished opening, else shows the progress window and gives the opening up
    // on "Annuler".
    void opening_step(ui::Context& ctx);
    void install_document(ui::Context& ctx, std::unique_ptr<loading::OpenDocument> document);
    // Puts `path` in front of the recent files, once.
    void remember_recent(const std::filesystem::path& path);
    void drain_notices();
    // The --find text, searched in frame 3.
    void startup_search(ui::Context& ctx);
    // The search requests the toolbar left in the find bar, read and cleared.
    void toolbar_search_requests(ui::Context& ctx);
    // The information window, when open; it closes on "Fermer", on an Escape taken for the
    // dialogs, and when the document it describes goes away.
    void info_window_step(ui::Context& ctx);
    // The Go-to window, and what an accepted entry does.
    void goto_step(ui::Context& ctx);
    // The side panel at the left with `rows` (or `hint` for none), its click kept in `action`.
    void side_panel(ui::Context& ctx, ui::PanelLayout& panels, const view::UiPalette& palette, bool can_add,
                    const std::vector<sidebar::SidebarRow>& rows, const std::string& hint,
                    sidebar::SidebarAction& action);
    // Stores the panel's width unless a narrow window pressed it; restores it once wide again.
    void keep_panel_width(ui::Context& ctx, float width, float most);
    // Whether this frame shows the side panel: asked for, no full-screen reading, not content only.
    bool side_panel_shown(bool content_only) const;
    void recent_probe_step(ui::Context& ctx, bool panel_shown);
    // "Gérer les signets…", "Signets du document": the panel shown on that tab.
    void show_side_tab(sidebar::SidebarTab tab);
    // The window's own input, before any panel: see window_input.h.
    void escape_key(ui::Context& ctx);
    void drop_files(ui::Context& ctx);
    void run_shortcuts(ui::Context& ctx);
    void zoom_gesture(ui::Context& ctx);
    void scroll_keys(ui::Context& ctx);
    // Closes the open dialogs when this frame's Escape was taken for them.
    void close_escaped_dialogs();
    // The full-screen overlay; the command of a clicked control, if any.
    std::optional<Command> fullscreen_overlay(ui::Context& ctx, const view::UiPalette& palette,
                                              const CommandState& state);
    void watch_position();
    // Writes the settings when their save is due; at the frame's start, so the frame shows the outcome.
    void settings_save_step();
    // Wakes the window when the pending save falls due.
    void settings_save_wake(ui::Context& ctx);
    // The start-up requests --path and --follow, on the command-line document.
    void start_path(ui::Context& ctx, const std::string& request);
    void start_follow(ui::Context& ctx, const std::string& request);
    void cleartype_check(ui::Context& ctx);
    void relayout_keep_position();
    bool page_layout_settled() const;
};

}  // namespace app
