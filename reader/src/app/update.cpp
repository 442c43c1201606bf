// One frame of the reader window, in its fixed order:
//   notices, palette, chrome visibility, status bar, central panel, ClearType check,
//   reading-position watch and settings save, screenshot steps.
// The steps of the window's other parts (input, menus, toolbar, side panel, dialogs,
// search, the loader thread) take their places in this order as they are built.
#include "app/app.h"

#include "app/status_bar.h"
#include "app/widgets.h"
#include "layout/variants.h"
#include "main/log.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "view/central_panel.h"

#include <imgui.h>

#include <algorithm>

namespace app {

namespace {

const ui::Id STATUS_BAR = ui::Id::from("status-bar");
const ui::Id CENTRAL_PANEL = ui::Id::from("central-panel");

constexpr float STATUS_TEXT_SIZE = 12;

// The bar at the window's bottom; for now it tells the notice, and at its right end
// which renderer draws the window.
void status_bar(ui::Ui& ui, const App& app, const UiPalette& palette) {
    ui::Context& ctx = ui.ctx();
    const text::FontId font{STATUS_TEXT_SIZE, text::FontFamily::proportional()};
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float renderer_width = label_galley(ctx, "Rendu GPU", STATUS_TEXT_SIZE, palette[4])->size().x;
    const float right = ui.max_rect().max.x;
    if (app.notice) {
        ui::label(ui, *app.notice, font, palette[5], std::max(1.0f, right - row.x - renderer_width - 16));
    } else {
        ui.allocate_space({0, ctx.text().fonts->row_height(font)});
    }
    ImGui::SetCursorScreenPos(ImVec2(right - renderer_width, row.y));
    renderer_label(ctx, palette, app.renderer_text);
}

}  // namespace

void App::update(ui::Context& ctx, shell::Frame&) {
    drain_notices();
    const UiPalette& colours = palette(settings.dark);
    const bool hide_chrome = chrome_hidden(ctx.viewport());

    ui::PanelLayout panels(ctx);
    if (!hide_chrome) {
        panels.bottom(STATUS_BAR, {{16, 16, 8, 8}, colours[1], colours[6]},
                      [&](ui::Ui& ui) { status_bar(ui, *this, colours); });
    }
    panels.central(CENTRAL_PANEL, {{}, colours[0], gfx::Color32::TRANSPARENT},
                   [&](ui::Ui& ui) { view::central_panel(*this, colours, ui); });

    cleartype_check(ctx);

    watch_position();
    if (settings.save_deadline) {
        if (settings.save_due()) {
            save_settings();
        } else {
            ctx.request_repaint_after(std::max(std::chrono::nanoseconds(0), *settings.save_deadline - settings.now()));
        }
    }

    if (scripted_run) screenshot_steps(*scripted_run, ctx, page_layout_settled());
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
    if (scripted_run) return fullscreen != WINDOWED || scripted_run->content_only;
    if (fullscreen == WINDOWED) return false;
    if (viewport.fullscreen == true) {
        fullscreen_reached = true;
        return true;
    }
    if (viewport.fullscreen == false && fullscreen_reached) {
        // The window left full screen by other means than the reader's.
        fullscreen = WINDOWED;
        return false;
    }
    return true;
}

void App::cleartype_check(ui::Context& ctx) {
    if (!layout::VARIANT_REGISTRY.take_started_over()) return;
    const std::uint64_t frame = ctx.frame_nr();
    if (last_registry_restart && frame < *last_registry_restart + 2) {
        main_::log("cleartype: the text shown has more variants than the registry holds");
        return;
    }
    last_registry_restart = frame;
    main_::log("cleartype: the variant registry started over: the toolkit's fonts were built again and the page laid "
               "out again");
    ctx.text().fonts->clear_caches();
    relayout_keep_position();
}

void App::relayout_keep_position() {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr) return;
    // The page is decoded again; without a page view there is no scroll place to keep.
    open->page.reset();
    open->decode_current_page();
}

void App::watch_position() {
    const std::optional<Position> at = current_position();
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
    // Settled when the current page is not in the page cache, which is always so until
    // the page view keeps one: every frame shows the whole page state at once.
    return true;
}

}  // namespace app
