// One frame of the reader window, in its fixed order:
//   Escape, dropped files, keyboard shortcuts, zoom, scroll keys, the start-up search, the
//   search's polling, a settings save that fell due, notices, palette and command snapshot,
//   chrome visibility, recent-file probes, what the bars and side panel are about to show, menu
//   bar, toolbar, the toolbar's search requests, status bar, side panel, central panel,
//   full-screen overlay, the recorded menu action, the side panel's action, the Go-to window,
//   the information window, the dialogs Escape closed, ClearType check, the opening's result or
//   progress window, reading-position watch and the wake for the next save, screenshot steps,
//   search frame statistics, and a repaint when what the bars and side panel show changed after
//   they were drawn.
// The steps of the window's other parts (other dialogs) take their places in this order as
// they are built.
//
// [SECTION] panels
// [SECTION] frame
// [SECTION] full-screen overlay
// [SECTION] frame steps
#include "app/app.h"

#include "app/buttons.h"
#include "app/central_panel.h"
#include "app/fullscreen_bar.h"
#include "app/menu_bar.h"
#include "app/status_bar.h"
#include "app/toolbar.h"
#include "layout/variants.h"
#include "sys/log.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "view/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

namespace app {

namespace {

// ---------------------------------------------------------------------------
// [SECTION] panels
// ---------------------------------------------------------------------------

const ui::Id MENU_BAR = ui::Id::from("menu-bar");
const ui::Id TOOLBAR = ui::Id::from("toolbar");
const ui::Id STATUS_BAR = ui::Id::from("status-bar");
const ui::Id CENTRAL_PANEL = ui::Id::from("central-panel");

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] frame
// ---------------------------------------------------------------------------

void App::update(ui::Context& ctx, shell::Frame&) {
    search.frame_start = settings.now();
    escape_key(ctx);
    drop_files(ctx);
    run_shortcuts(ctx);
    zoom_gesture(ctx);
    scroll_keys(ctx);
    startup_search(ctx);
    poll_search(ctx);
    settings_save_step();
    drain_notices();
    const view::UiPalette& colours = view::palette(settings.dark);
    const CommandState state = command_state();
    MenuAction action;
    const bool hide_chrome = chrome_hidden(ctx.viewport());
    const bool content_only = scripted_run && scripted_run->content_only;
    const bool side_shown = side_panel_shown(content_only);
    recent_probe_step(ctx, side_shown);
    // What the steps after the drawing change (a view settling, an opening's end, a dialog's
    // answer) is shown by the frame after.
    const ShownState drawn = shown_state(!hide_chrome, side_shown);

    ui::PanelLayout panels(ctx);
    if (!hide_chrome) {
        panels.top(MENU_BAR, {{8, 8, 4, 4}, colours[view::Tone::Surface], colours[view::Tone::Border]},
                   [&](ui::Ui&) { menu_bar(ctx, state, colours, settings.settings.recent, open_menu, action); });
        panels.top(TOOLBAR, {{16, 16, 10, 10}, colours[view::Tone::Surface], colours[view::Tone::Border]},
                   [&](ui::Ui& ui) { toolbar(ui, colours, state, search.bar, action); });
    }
    toolbar_search_requests(ctx);
    if (!hide_chrome) {
        panels.bottom(STATUS_BAR, {{16, 16, 8, 8}, colours[view::Tone::Surface], colours[view::Tone::Border]},
                      [&](ui::Ui& ui) { status_bar_row(ui, drawn.status, renderer_text, colours); });
    }
    sidebar::SidebarAction side_action;
    if (side_shown) side_panel(ctx, panels, colours, state.has_pages(), drawn.side, drawn.side_hint, side_action);
    panels.central(CENTRAL_PANEL, {{}, colours[view::Tone::Background], gfx::Color32::TRANSPARENT},
                   [&](ui::Ui& ui) { central_panel(*this, colours, ui); });
    if (hide_chrome && fullscreen != FullScreen::Off && !content_only) {
        if (const std::optional<Command> clicked = fullscreen_overlay(ctx, colours, state))
            action = MenuAction::run(*clicked);
    }

    // What the panels recorded runs once they are all drawn.
    if (action.kind == MenuAction::Kind::Run) {
        run_command(ctx, action.command);
    } else if (action.kind == MenuAction::Kind::OpenRecent) {
        open_recent(ctx, action.recent);
    }
    sidebar_step(ctx, side_action);
    goto_step(ctx);
    info_window_step(ctx);
    options_step(ctx, colours);
    assoc_step(ctx, colours);
    link_step(ctx);
    close_escaped_dialogs();

    cleartype_check(ctx);
    opening_step(ctx);

    watch_position();
    settings_save_wake(ctx);

    if (scripted_run) screenshot_steps(*scripted_run, ctx, page_layout_settled(), !search.settled());
    search.measure_frame(settings.now());
    if (shown_state(!hide_chrome, side_shown) != drawn) ctx.request_repaint();
}

ShownState App::shown_state(bool bars, bool side_panel) const {
    ShownState s;
    s.commands = command_state();
    s.counter = page_counter_text(s.commands);
    s.commands.page_progress = 0;
    s.find_counter = search.bar.counter;
    s.panel = settings.settings.panel;
    s.fullscreen = fullscreen;
    if (bars) s.status = status_labels(*this);
    if (side_panel) s.side = side_rows(s.side_hint);
    return s;
}

void App::run_shortcuts(ui::Context& ctx) {
    const CommandState state = command_state();
    const bool has_focus = ctx.wants_keyboard_input();
    std::vector<Command> queue;
    std::vector<ui::Event>& events = ctx.input_mut().events;
    // A command that focuses a field ends the frame's keys: what was typed after it is the
    // field's, which takes the keyboard only in a later frame. So does a command an Escape
    // follows: the Escape acts on what the command opened or closed.
    std::size_t kept = 0, next = 0;
    while (next < events.size()) {
        const std::size_t i = next++;
        if (dispatch_shortcut(events[i], has_focus, state, queue)) {
            if (kept != i) events[kept] = std::move(events[i]);
            ++kept;
        } else if (focuses_a_field(queue.back()) || escape_pressed_from(events, next)) {
            break;
        }
    }
    const std::size_t waiting = events.size() - next;
    std::move(events.begin() + static_cast<std::ptrdiff_t>(next), events.end(),
              events.begin() + static_cast<std::ptrdiff_t>(kept));
    events.resize(kept + waiting);
    if (waiting > 0) ctx.hold_events_from(kept);
    // Each runs against the window as the previous one left it.
    for (const Command c : queue) run_command(ctx, c);
}

// ---------------------------------------------------------------------------
// [SECTION] full-screen overlay
// ---------------------------------------------------------------------------

namespace {

const ui::Id OVERLAY = ui::Id::from("fullscreen-overlay");
// How long the overlay stays after the pointer last moved, and the band at the window's
// top where the pointer calls it back.
constexpr double OVERLAY_LINGER = 2.5;  // seconds
constexpr float OVERLAY_TOP_BAND = 56;  // points
constexpr float OVERLAY_DROP = 10, OVERLAY_MARGIN = 4, OVERLAY_RADIUS = 21;

bool pointer_motion(const ui::InputState& input) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [](const ui::Event& e) { return std::holds_alternative<ui::ev::MouseMoved>(e); });
}

// The vertices drawn since `start` at `opacity`: the toolkit's own widgets and the
// window's painters draw at full strength.
void fade_vertices(ImDrawList* list, int start, float opacity) {
    for (int i = start; i < list->VtxBuffer.Size; ++i) {
        ImU32& col = list->VtxBuffer[i].col;
        const auto a = static_cast<ImU32>(static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF) * opacity + 0.5f);
        col = (col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
    }
}

}  // namespace

std::optional<Command> App::fullscreen_overlay(ui::Context& ctx, const view::UiPalette& palette,
                                               const CommandState& state) {
    const ui::InputState& input = ctx.input();
    const std::optional<ui::Pos2> pointer = input.pointer.pos;
    if (pointer_motion(input) || pointer != last_pointer) last_pointer_activity = input.time;
    last_pointer = pointer;

    const ui::Rect screen = input.screen_rect;
    const double quiet = input.time - last_pointer_activity;
    const bool over = pointer && overlay_rect && overlay_rect->contains(*pointer);
    const bool near_top = pointer && screen.contains(*pointer) && pointer->y - screen.min.y < OVERLAY_TOP_BAND;
    const bool wanted = over || near_top || quiet < OVERLAY_LINGER || scripted_run.has_value();
    // Fades out without input once the pointer rests.
    if (quiet < OVERLAY_LINGER)
        ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(OVERLAY_LINGER - quiet)));
    const float opacity = std::min(1.0f, ctx.animate_bool(OVERLAY, wanted, ctx.style().animation_time));
    if (opacity <= 0) {
        overlay_rect.reset();
        return std::nullopt;
    }

    ctx.ensure_imgui_frame();
    ImGui::SetNextWindowPos(ImVec2((screen.min.x + screen.max.x) / 2, screen.min.y + OVERLAY_DROP), ImGuiCond_Always,
                            ImVec2(0.5f, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(OVERLAY_MARGIN, OVERLAY_MARGIN));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##fullscreen-overlay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int first_vertex = list->VtxBuffer.Size;
    // The bar first, on the upper channel; then its background, shadow and border below
    // it, now that its extent is known.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    std::optional<Command> clicked;
    fullscreen_bar(ctx, palette, state, clicked);
    const ui::Rect bar{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                       {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    const ui::Rect area = bar.expand(OVERLAY_MARGIN);
    list->ChannelsSetCurrent(0);
    const ui::Painter painter(list, screen, ctx.pixels_per_point(), ctx.text().fonts.get());
    const gfx::CornerRadius radius = gfx::CornerRadius::same(OVERLAY_RADIUS);
    painter.shadow(area, radius, ctx.style().visuals.popup_shadow);
    painter.rect_filled(area, radius, palette[view::Tone::Surface]);
    painter.rect_stroke(area, radius, {1 / ctx.pixels_per_point(), palette[view::Tone::Border]});
    list->ChannelsMerge();
    if (opacity < 1) fade_vertices(list, first_vertex, opacity);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    overlay_rect = area;
    return clicked;
}

// ---------------------------------------------------------------------------
// [SECTION] frame steps
// ---------------------------------------------------------------------------

void App::toolbar_search_requests(ui::Context& ctx) {
    if (search.bar.escape_pressed) {
        search.bar.escape_pressed = false;
        search.halt(settings.now());
    }
    if (search.bar.options_changed) {
        search.bar.options_changed = false;
        if (search.state) start_search(ctx, false);
    }
}

void App::drain_notices() {
    // Only the latest notice of the frame is shown.
    for (;;) {
        sys::Received<std::string> r = notice_receiver.try_recv();
        if (r.status != sys::RecvStatus::Value) break;
        notice = std::move(*r.value);
    }
}

bool App::chrome_hidden(const ui::ViewportInfo& viewport) {
    // A scripted run shows full-screen reading without making the window full screen.
    if (scripted_run) return fullscreen != FullScreen::Off || scripted_run->content_only;
    if (fullscreen == FullScreen::Off) return false;
    if (viewport.fullscreen == true) {
        fullscreen_reached = true;
        return true;
    }
    if (viewport.fullscreen == false && fullscreen_reached) {
        // The window left full screen by other means than the reader's.
        fullscreen = FullScreen::Off;
        return false;
    }
    return true;
}

void App::settings_save_step() {
    if (settings.save_due()) save_settings();
}

void App::settings_save_wake(ui::Context& ctx) {
    if (settings.save_deadline)
        ctx.request_repaint_after(std::max(std::chrono::nanoseconds(0), *settings.save_deadline - settings.now()));
}

void App::cleartype_check(ui::Context& ctx) {
    if (!layout::VARIANT_REGISTRY.take_started_over()) return;
    const std::uint64_t frame = ctx.frame_nr();
    if (last_registry_restart && frame < *last_registry_restart + 2) {
        sys::log("cleartype: the text shown has more variants than the registry holds");
        return;
    }
    last_registry_restart = frame;
    sys::log("cleartype: the variant registry started over: the toolkit's fonts were built again and the page laid "
             "out again");
    ctx.text().fonts->clear_caches();
    image_carrier = layout::PageStyle::NO_CARRIER;
    relayout_keep_position();
    ctx.request_repaint();
}

void App::relayout_keep_position() {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr) return;
    const pageview::ReadyView* ready = open->current_ready();
    const std::optional<std::uint32_t> offset =
        ready != nullptr ? std::optional(current_position()->offset) : std::nullopt;
    open->pages.entries.clear();
    if (!offset || open->page_count == 0) return;
    if (pageview::ReadyView* fresh = open->current_view().ready())
        fresh->set_anchor(pageview::ScrollAnchor::text(*offset));
}

void App::watch_position() {
    const std::optional<nav::Position> at = current_position();
    if (!at) {
        last_seen_position.reset();
        return;
    }
    const std::pair seen{document.loaded()->current_page, at->offset};
    if (last_seen_position == seen) return;
    // The first position of a document is where it opened, not a move.
    if (last_seen_position) schedule_settings_save();
    last_seen_position = seen;
}

bool App::page_layout_settled() const {
    const loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return true;
    // A page not cached or not decodable has nothing left to lay out.
    const pageview::ReadyView* ready = open->current_ready();
    if (ready == nullptr) return true;
    return ready->frame_count > 0 && ready->pending_anchor.none() &&
           (ready->heights_complete || ready->items.size() > pageview::BACKGROUND_MEASURE_MAX_ITEMS);
}

}  // namespace app
