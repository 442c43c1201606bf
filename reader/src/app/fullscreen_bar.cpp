/*
 * Draws the full-screen bar as one horizontal row: previous-page button, page counter, next-page
 * button, a thin divider and the exit button. The local Row helper keeps a running x position and
 * centres each item vertically on a 32-point row. When Row goes out of scope it puts the cursor
 * back at the row's start and reserves the row's whole width with one dummy item. A click only
 * sets `result`.
 */
#include "app/fullscreen_bar.h"

#include "app/buttons.h"
#include "view/icons.h"
#include "view/widgets.h"

#include <imgui.h>

namespace app {

namespace {

constexpr float SPACING = 4, ROW_HEIGHT = 32;

// Places items left to right, each centred on the row's height.
class Row {
public:
    Row() : origin_(ImGui::GetCursorScreenPos()), x_(origin_.x) {}
    // Subtracts the spacing added after the last item, so the reserved width ends at that item's
    // right edge. One 36-point item gives 40 − 4 = 36. With no item the width would be −4, hence
    // the clamp at 0.
    ~Row() {
        ImGui::SetCursorScreenPos(origin_);
        ImGui::Dummy(ImVec2(std::max(0.0f, x_ - origin_.x - SPACING), ROW_HEIGHT));
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Moves the cursor to the next item's place; the item then takes `width`.
    void next(float width, float height) {
        ImGui::SetCursorScreenPos(ImVec2(x_, origin_.y + (ROW_HEIGHT - height) / 2));
        x_ += width + SPACING;
    }
    void space(float points) { x_ += points; }
    // x_ is already past the item and its spacing after next(), so the item's left edge is x_ −
    // width − SPACING.
    ui::Rect take(float width, float height) {
        next(width, height);
        return ui::Rect::from_min_size({x_ - width - SPACING, origin_.y + (ROW_HEIGHT - height) / 2}, {width, height});
    }

private:
    ImVec2 origin_;
    float x_;
};

}  // namespace

void fullscreen_bar(ui::Context& ctx, const view::UiPalette& palette, const CommandState& state,
                    std::optional<Command>& result) {
    ctx.ensure_imgui_frame();
    ui::Ui ui(ctx);
    Row row;
    row.next(36, 32);
    if (icon_button(ui, palette, 36, 32, view::Icon::PREVIOUS_PAGE, 16, ButtonKind::PlainPill,
                    command_enabled(Command::PreviousPage, state), command_tooltip(Command::PreviousPage)))
        result = Command::PreviousPage;
    row.space(4);
    const text::GalleyPtr counter = view::label_galley(ctx, page_counter_text(state), 13, palette[view::Tone::SecondaryText]);
    ui.painter().galley(row.take(counter->size().x, counter->size().y).min, counter, palette[view::Tone::SecondaryText]);
    row.space(4);
    row.next(36, 32);
    if (icon_button(ui, palette, 36, 32, view::Icon::NEXT_PAGE, 16, ButtonKind::PlainPill,
                    command_enabled(Command::NextPage, state), command_tooltip(Command::NextPage)))
        result = Command::NextPage;
    row.space(4);
    ui.painter().rect_filled(row.take(1, 20), {}, palette[view::Tone::Border]);
    row.space(4);
    constexpr std::string_view exit = "Quitter le plein écran · Échap";
    // The exit button's width is measured before it is drawn, so Row can place it and advance past
    // it.
    row.next(toolbar_button_width(ctx, NO_ICON, 0, exit, 13, 32, ButtonKind::SoftAccentPill), 32);
    if (labelled_button(ui, palette, NO_ICON, 0, exit, 13, 32, ButtonKind::SoftAccentPill, true,
                        "Quitter le plein écran (Échap, F11)"))
        result = Command::FullScreen;
}

}  // namespace app
