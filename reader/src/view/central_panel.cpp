/*
 * Shows the state of the reading area as text. It checks four things in order: a document that
 * failed to open, no document loaded, a document with no pages, and a page that could not be
 * decoded. Each of these cases shows one framed message and returns early. Only a page that
 * decodes gets the page colours and a title with a page counter.
 */
#include "view/central_panel.h"

#include "main/options.h"
#include "sys/sys.h"
#include "ui/label.h"

#include <fmt/format.h>

#include <imgui.h>

namespace view {

namespace {

constexpr float TEXT_SIZE = 14;
constexpr float TITLE_SIZE = 20;

// A proportional font at the given size in points.
text::FontId font(float size) { return {size, text::FontFamily::proportional()}; }

// Messages sit 48 points in from the sides and 32 down from the top.
void message(ui::Ui& ui, const std::function<void(ui::Ui&, float width)>& body) {
    // The area is read before the indent, so the cursor offsets below are measured from the
    // panel's own corner.
    const ui::Rect area = ui.max_rect();
    ImGui::Indent(48);
    ImGui::SetCursorScreenPos(ImVec2(area.min.x + 48, area.min.y + 32));
    // The wrap width has a floor of 1, so a panel narrower than 96 points still passes a positive
    // width. For example, an 80-point panel gives 1, not -16.
    body(ui, std::max(1.0f, area.width() - 96));
    // This undoes the indent above, so widgets laid out after the message are not shifted 48
    // points.
    ImGui::Unindent(48);
}

}  // namespace

void central_panel(app::App& app, const app::UiPalette& palette, ui::Ui& ui) {
    if (const auto* failed = app.document.failed()) {
        message(ui, [&](ui::Ui& u, float width) {
            ui::label(u, "Impossible d’ouvrir ce document", font(TEXT_SIZE), palette[3], width);
            u.allocate_space({0, 8});
            ui::label(u, failed->error, font(TEXT_SIZE), palette[4], width);
            u.allocate_space({0, 4});
            ui::label(u, main_::displayed(failed->path.native()), font(TEXT_SIZE), palette[3], width);
        });
        return;
    }
    loading::OpenDocument* open = app.document.loaded();
    if (open == nullptr) {
        message(ui, [&](ui::Ui& u, float width) {
            ui::label(u, "Ouvrez un document .pdb (Fichier ▸ Ouvrir) ou déposez-le ici.", font(TEXT_SIZE), palette[4],
                      width);
        });
        return;
    }
    if (open->page_count == 0) {
        message(ui, [&](ui::Ui& u, float width) {
            ui::label(u, "Ce document n’a aucune page.", font(TEXT_SIZE), palette[4], width);
        });
        return;
    }
    // The current page is decoded before `open->page` is read. `page` converts to false on failure
    // and then carries the error.
    open->decode_current_page();
    const auto& page = open->page->page;
    if (!page) {
        message(ui, [&](ui::Ui& u, float width) {
            // `current_page` counts from zero, so index 0 is shown as "Page 1".
            ui::label(u, fmt::format("Page {} illisible : {}", open->current_page + 1, page.error().fmt()),
                      font(TEXT_SIZE), palette[3], width);
        });
        return;
    }
    // The page's own colours: its background fills the reading area.
    const bool dark = app.settings.dark;
    const sys::Colour window = sys::window_colour();
    // In light mode the background is the system window colour, made fully opaque.
    const gfx::Color32 background = dark ? app::DARK_PALETTE[2] : gfx::Color32{window.r, window.g, window.b, 255};
    const gfx::Color32 text = dark ? app::DARK_PALETTE[3] : gfx::Color32::BLACK;
    const gfx::Color32 secondary = dark ? app::DARK_PALETTE[4] : app::LIGHT_PALETTE[4];
    // The background is painted before the labels so the labels draw on top of it.
    ui.painter().rect_filled(ui.max_rect(), {}, background);
    message(ui, [&](ui::Ui& u, float width) {
        ui::label(u, open->title, font(TITLE_SIZE), text, width);
        u.allocate_space({0, 8});
        ui::label(u, fmt::format("Page {} / {}", open->current_page + 1, open->page_count), font(TEXT_SIZE),
                  secondary, width);
    });
}

}  // namespace view
