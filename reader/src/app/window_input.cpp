// The window's own input steps of the frame, in the order the frame runs them: Escape,
// dropped files, (shortcuts, in update.cpp), zoom, the scroll keys.
//
// [SECTION] helpers
// [SECTION] Escape
// [SECTION] dropped files, zoom, scroll keys
#include "app/window_input.h"

#include "app/app.h"
#include "app/text_extensions.h"
#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace app {

// ---------------------------------------------------------------------------
// [SECTION] helpers
// ---------------------------------------------------------------------------

namespace {

bool same_ascii_letters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Zoom below this much (a natural logarithm) is kept for the next frames.
constexpr float ZOOM_STEP_LOG = 0.1f;
// A page key scrolls this share of the visible height: a line of the old view stays in sight.
constexpr float PAGE_SHARE = 0.9f;

struct ScrollKey {
    ui::Key key;
    int lines;
    int pages;
};
constexpr std::array<ScrollKey, 4> SCROLL_KEYS = {{
    {ui::Key::ArrowUp, -1, 0},
    {ui::Key::ArrowDown, 1, 0},
    {ui::Key::PageUp, 0, -1},
    {ui::Key::PageDown, 0, 1},
}};

bool press_without_ctrl(const ui::Event& e, ui::Key key) {
    const auto* k = std::get_if<ui::ev::Key>(&e);
    return k != nullptr && k->pressed && k->key == key && !k->modifiers.ctrl && !k->modifiers.command;
}

}  // namespace

bool focuses_a_field(Command command) { return command == Command::Find || command == Command::GoTo; }

std::uint32_t consume_presses(ui::InputState& input, ui::Key key, std::size_t end) {
    std::vector<ui::Event>& events = input.events;
    const auto last = events.begin() + static_cast<std::ptrdiff_t>(std::min(end, events.size()));
    const auto kept = std::remove_if(events.begin(), last, [&](const ui::Event& e) { return press_without_ctrl(e, key); });
    const auto count = static_cast<std::uint32_t>(last - kept);
    events.erase(kept, last);
    return count;
}

std::size_t first_shortcut_event(const std::vector<ui::Event>& events, bool has_focus, const CommandState& state) {
    std::vector<Command> queue;
    const auto shortcut = std::find_if(events.begin(), events.end(), [&](const ui::Event& e) {
        return !dispatch_shortcut(e, has_focus, state, queue);
    });
    return static_cast<std::size_t>(shortcut - events.begin());
}

bool escape_pressed_from(const std::vector<ui::Event>& events, std::size_t first) {
    return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(std::min(first, events.size())), events.end(),
                       [](const ui::Event& e) { return press_without_ctrl(e, ui::Key::Escape); });
}

bool openable_name(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) return false;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (same_ascii_letters(extension, "pdb") || same_ascii_letters(extension, "prc")) return true;
    return std::any_of(TEXT_EXTENSIONS.begin(), TEXT_EXTENSIONS.end(),
                       [&](std::string_view e) { return same_ascii_letters(extension, e); });
}

std::optional<std::filesystem::path> first_openable(const std::vector<std::string>& dropped) {
    for (const std::string& p : dropped)
        if (openable_name(p)) return std::filesystem::path(p);
    return std::nullopt;
}

std::optional<Command> zoom_step(float& accumulator, float factor) {
    if (!(factor > 0) || factor == 1) return std::nullopt;
    accumulator += std::log(factor);
    if (accumulator >= ZOOM_STEP_LOG) {
        accumulator = 0;
        return Command::LargerText;
    }
    if (accumulator <= -ZOOM_STEP_LOG) {
        accumulator = 0;
        return Command::SmallerText;
    }
    return std::nullopt;
}

std::uint32_t scroll_text_px(const config::TextSize& size) {
    // A 12-point size gives the eight sizes of both modes.
    return static_cast<std::uint32_t>(layout::font_px(12, size));
}

float scroll_line_step(std::uint32_t px) {
    const layout::LineMetrics m = layout::line_metrics(layout::SLOT_SANS, false, false, std::max(px, 1u));
    const std::int64_t gap = m.external_leading;
    return static_cast<float>(std::int64_t{m.height} + gap / 2 + gap + (gap + 1) / 2);
}

// ---------------------------------------------------------------------------
// [SECTION] Escape
// ---------------------------------------------------------------------------

namespace {

// A window that the Escape key closes together with the other open ones.
struct EscapeDialog {
    bool (*open)(const App&);
    void (*close)(App&);
};

// Every window that Escape closes together has its row here: whether it is open, and how
// it closes (as its own "Fermer" would). The Go-to window is not one of them: it sits over
// the others and Escape closes it alone.
constexpr std::array ESCAPE_DIALOGS = {
    EscapeDialog{[](const App& a) { return a.options_dialog != CLOSED; }, [](App& a) { a.options_dialog = CLOSED; }},
    EscapeDialog{[](const App& a) { return a.info_request != CLOSED; }, [](App& a) { a.info_request = CLOSED; }},
    EscapeDialog{[](const App& a) { return a.link_address.has_value(); }, [](App& a) { a.link_address.reset(); }},
    // As "Plus tard": the question comes back at the next start.
    EscapeDialog{[](const App& a) { return a.propose_association; }, [](App& a) { a.propose_association = false; }},
};

}  // namespace

void App::escape_key(ui::Context& ctx) {
    const bool dialog = std::any_of(ESCAPE_DIALOGS.begin(), ESCAPE_DIALOGS.end(),
                                    [&](const EscapeDialog& d) { return d.open(*this); });
    if (ctx.is_popup_open()) {
        escape_target = EscapeTarget::Popup;
    } else if (goto_dialog) {
        escape_target = EscapeTarget::GoTo;
    } else if (dialog) {
        escape_target = EscapeTarget::Dialogs;
    } else if (opening.pending) {
        escape_target = EscapeTarget::Opening;
    } else if (fullscreen != FullScreen::Off) {
        escape_target = EscapeTarget::FullScreen;
    } else {
        escape_target = EscapeTarget::Nothing;
    }
    escape_taken = false;
    if (escape_target == EscapeTarget::Popup || escape_target == EscapeTarget::Nothing) return;
    const std::size_t shortcut = first_shortcut_event(ctx.input().events, ctx.wants_keyboard_input(), command_state());
    escape_taken = consume_presses(ctx.input_mut(), ui::Key::Escape, shortcut) > 0;
    if (escape_taken && escape_target == EscapeTarget::FullScreen) toggle_fullscreen(ctx);
}

void App::close_escaped_dialogs() {
    if (!escape_closes_dialogs()) return;
    for (const EscapeDialog& d : ESCAPE_DIALOGS)
        if (d.open(*this)) d.close(*this);
}

// ---------------------------------------------------------------------------
// [SECTION] dropped files, zoom, scroll keys
// ---------------------------------------------------------------------------

void App::drop_files(ui::Context& ctx) {
    const std::optional<std::filesystem::path> path = first_openable(ctx.input().dropped_files);
    if (!path) return;
    opening.start_page = 0;
    open_document(ctx, *path, true);
}

void App::zoom_gesture(ui::Context& ctx) {
    if (const std::optional<Command> step = zoom_step(zoom_accumulator, ctx.input().zoom_delta()))
        run_command(ctx, *step);
}

void App::scroll_keys(ui::Context& ctx) {
    if (ctx.wants_keyboard_input()) return;
    const float line = scroll_line_step(scroll_text_px(settings.text_size));
    for (const ScrollKey& k : SCROLL_KEYS) {
        const std::uint32_t count = consume_presses(ctx.input_mut(), k.key);
        loading::OpenDocument* open = document.loaded();
        if (count == 0 || open == nullptr) continue;
        pageview::ReadyView* view = open->current_ready();
        if (view == nullptr) continue;
        const auto n = static_cast<float>(count);
        const float offset = view->key_scroll_origin() + n * static_cast<float>(k.lines) * line +
                             n * static_cast<float>(k.pages) * view->viewport_height * PAGE_SHARE;
        view->request_scroll(std::max(offset, 0.0f));
        ctx.request_repaint();
    }
}

}  // namespace app
