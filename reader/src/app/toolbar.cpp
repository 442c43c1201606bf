/*
 * Draws the toolbar band with ImGui and the ui painter. The first row holds the logo, the name,
 * the history group and the page group, and the view-and-search group goes on that row or on a
 * second row below it. toolbar_navigation lays out the first row left to right and uses
 * view_group_fits to decide whether the group fits there; if not, toolbar draws the group on a
 * second row. toolbar_view_and_search places its buttons right to left and hands whatever room is
 * left to search_box. Clicks only set an optional command, which toolbar finally stores in the
 * MenuAction, and FindBar carries the search field's flags from one frame to the next.
 */
#include "app/toolbar.h"

#include "app/buttons.h"
#include "view/icons.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Every row item is centred on this height, and the second row starts ROW_HEIGHT + ROW_GAP below
// the first.
constexpr float ROW_HEIGHT = 40;
constexpr float ROW_GAP = 12;  // between the two rows
// These are the group frame's corner radius, the first button's inset from the frame's left edge,
// and the gap between buttons.
constexpr float GROUP_RADIUS = 10, GROUP_INSET = 3, GROUP_SPACING = 2;
constexpr float COUNTER_SIZE = 14;
// The search box width is clamped between SEARCH_MIN and SEARCH_MAX. Its 36-point height leaves 2
// points above and below it in the 40-point row.
constexpr float SEARCH_MIN = 160, SEARCH_MAX = 240, SEARCH_HEIGHT = 36;
// FIND_FIELD is the find field's id in the access tree, and OPTIONS_POPUP is the id that opens and
// shows the options popup.
const ui::Id FIND_FIELD = ui::Id::from("find-field");
const ui::Id OPTIONS_POPUP = ui::Id::from("search-options");

// Puts the next item `width` × `height` at x, centred on a row from `top`.
void place(float x, float top, float row_height, float height) {
    // The item's top is moved down by half the spare height. For example, a 34-high button on a
    // 40-high row at top 100 starts at y 103.
    ImGui::SetCursorScreenPos(ImVec2(x, top + (row_height - height) / 2));
}

// An empty rounded group frame, its border one pixel inside.
void group_frame(ui::Ui& ui, const view::UiPalette& palette, ui::Rect rect) {
    // The stroke width is 1 divided by pixels per point, so the border is one physical pixel at
    // any scale.
    ui.painter().rect_stroke(rect, gfx::CornerRadius::same(GROUP_RADIUS),
                             {1 / ui.ctx().pixels_per_point(), palette[view::Tone::Border]}, ui::StrokeKind::Inside);
}

// Puts the command's shortcut text in parentheses after the label.
std::string history_tooltip(std::string_view text, Command c) { return fmt::format("{} ({})", text, shortcut_text(c)); }

// The checkbox of the options popup; an access action toggles it too.
bool option_box(ui::Context& ctx, std::string_view label, bool& value) {
    // ImGui::Checkbox needs a null-terminated string, so the label is copied, and glyphs for it
    // are requested before it is drawn.
    const std::string text(label);
    ctx.ensure_glyphs(text);
    bool changed = ImGui::Checkbox(text.c_str(), &value);
    const ui::Id id = ui::Id::from("search-option").with(text);
    // An access click only toggles the value when the pointer did not already change it this
    // frame, so one frame never flips it twice.
    if (!changed && ctx.input().access_click(id)) {
        value = !value;
        changed = true;
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The checkbox's screen rect is registered under the same id that the access click is checked
    // against.
    ctx.access().add({id, ui::AccessRole::Button, text, {{a.x, a.y}, {b.x, b.y}}, true});
    return changed;
}

// The search box, `width` wide, its left edge at `left`; the command Enter yields, if any.
std::optional<Command> search_box(ui::Ui& ui, const view::UiPalette& palette, FindBar& find, float left, float top,
                                  float width) {
    ui::Context& ctx = ui.ctx();
    const ui::Rect box = ui::Rect::from_min_size({left, top + (ROW_HEIGHT - SEARCH_HEIGHT) / 2}, {width, SEARCH_HEIGHT});
    const ImGuiID field_id = ImGui::GetID("##find-field");
    // This records whether the field held ImGui's active id before this frame's widgets ran. It
    // decides the border colour and chooses between selecting the text in place and requesting
    // focus.
    const bool focused_before = ImGui::GetActiveID() == field_id;

    // The frame goes first; its border tells the focus of the previous frame's end.
    const ui::Painter painter = ui.painter();
    const gfx::CornerRadius radius = gfx::CornerRadius::same(8);
    painter.rect_filled(box, radius, palette[view::Tone::Background]);
    painter.rect_stroke(box, radius,
                        {1 / ctx.pixels_per_point(), palette[focused_before ? view::Tone::Accent : view::Tone::Border]},
                        ui::StrokeKind::Inside);
    const float mid = (box.min.y + box.max.y) / 2;
    // The icon is a 16×16 square placed 12 points in from the box's left edge and centred
    // vertically.
    view::paint_icon(painter, {{box.min.x + 12, mid - 8}, {box.min.x + 28, mid + 8}}, view::Icon::SEARCH,
                     palette[view::Tone::SecondaryText]);

    // The inner area, right to left: options, hit counter, field.
    const float inner_left = box.min.x + 36, inner_top = box.min.y + 1, inner_height = SEARCH_HEIGHT - 2;
    float right = box.max.x - 6;

    // The Aa label turns to the accent colour while either option is on.
    const bool options_on = find.case_sensitive || find.whole_word;
    const gfx::Color32 options_colour = palette[options_on ? view::Tone::Accent : view::Tone::SecondaryText];
    const text::GalleyPtr aa = view::label_galley(ctx, "Aa", 12, options_colour);
    // The Aa hit area is at least 24×24 even when its galley is smaller, and its right edge sits
    // on `right`.
    const ui::Vec2 aa_size{std::max(24.0f, aa->size().x), std::max(24.0f, aa->size().y)};
    const ui::Rect aa_rect = ui::Rect::from_min_size({right - aa_size.x, mid - aa_size.y / 2}, aa_size);
    const ui::Id aa_id = ui::Id::from("search-options-button");
    const ui::Response aa_response = ui.interact_labelled(aa_rect, aa_id, ui::Sense::clicks(), ui::AccessRole::Button, "Aa");
    painter.galley({ui::center(aa_rect).x - aa->size().x / 2, mid - aa->size().y / 2}, aa, options_colour);
    ui::show_hover_text(ctx, aa_response, "Options de recherche");
    if (aa_response.hovered) ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
    if (aa_response.primary_clicked()) ui::open_popup(OPTIONS_POPUP);
    // The popup is anchored by its top-right corner (pivot 1, 0), 4 points below the button's
    // bottom-right corner. The position is set only when the popup appears, so it stays put while
    // open.
    ImGui::SetNextWindowPos(ImVec2(aa_rect.max.x, aa_rect.max.y + 4), ImGuiCond_Appearing, ImVec2(1, 0));
    ui::show_popup(OPTIONS_POPUP, [&] { search_options_menu(ctx, find); });
    // Each item moves `right` left by its width plus 6, so the field's width shrinks by that much.
    right = aa_rect.min.x - 6;

    // An empty counter is neither drawn nor announced, and the field then reaches up to the Aa
    // button.
    if (!find.counter.empty()) {
        const text::GalleyPtr counter = view::label_galley(ctx, find.counter, 12, palette[view::Tone::SecondaryText]);
        const ui::Rect r = ui::Rect::from_min_size({right - counter->size().x, mid - counter->size().y / 2}, counter->size());
        painter.galley(r.min, counter, palette[view::Tone::SecondaryText]);
        ctx.access().add({ui::Id::from("find-counter"), ui::AccessRole::Label, find.counter, r, false});
        right = r.min.x - 6;
    }

    // Keys of this frame, read before the field takes them.
    const ui::InputState& input = ctx.input();
    // Shift counts if it is held at the end of the frame or if any Enter press in this frame's
    // events carried it.
    bool shift = input.modifiers.shift;
    for (const ui::Event& e : input.events)
        if (const auto* k = std::get_if<ui::ev::Key>(&e); k != nullptr && k->pressed && k->key == ui::Key::Enter)
            shift = shift || k->modifiers.shift;
    const bool escape = input.key_pressed(ui::Key::Escape);

    bool select_all = false;
    // A focus request is handled once and then cleared, whatever branch follows.
    if (find.focus_request) {
        find.focus_request = false;
        if (focused_before) {
            // Already editing: select the whole text in place.
            if (ImGuiInputTextState* state = ImGui::GetInputTextState(field_id)) state->SelectAll();
        } else {
            ImGui::SetKeyboardFocusHere();
            // select_pending carries the selection over to the next frame, when the requested
            // focus arrives and the branch below sets AutoSelectAll.
            find.select_pending = true;
        }
    } else if (find.select_pending) {
        // The focus asked for in the previous frame arrives now.
        find.select_pending = false;
        select_all = true;
    }

    constexpr std::string_view hint = "Rechercher dans le document";
    // The font is requested for the query and the hint together, so either one can be drawn with
    // it.
    ImFont* font = view::font(ctx, 14, find.query + std::string(hint));
    ImGui::PushFont(font);
    const float field_height = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(inner_left, inner_top + (inner_height - field_height) / 2));
    // The width is kept at 1 or more, because ImGui reads zero or negative widths as other sizing
    // rules.
    ImGui::SetNextItemWidth(std::max(1.0f, right - inner_left));
    // The transparent frame background and zero border let the painted box show through. The three
    // colours and the one style variable pushed here are popped right after the field.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, view::im_colour(palette[view::Tone::Text]));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, view::im_colour(palette[view::Tone::FaintText]));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // This snapshot of the query is what Escape restores.
    const std::string before = find.query;
    // The field answers for its own Enter: it took the key, with the text typed before it,
    // and gave up its focus (a one-line field does) in this frame.
    const bool entered =
        ImGui::InputTextWithHint("##find-field", std::string(hint).c_str(), &find.query,
                                 ImGuiInputTextFlags_EnterReturnsTrue |
                                     (select_all ? ImGuiInputTextFlags_AutoSelectAll : ImGuiInputTextFlags_None));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    // These queries must follow the field directly, because ImGui's item queries refer to the last
    // item submitted.
    const bool lost_focus = ImGui::IsItemDeactivated();
    const bool has_focus = ImGui::IsItemActive();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The access entry carries the query including this frame's edits.
    ctx.access().add({FIND_FIELD, ui::AccessRole::TextField, find.query, {{a.x, a.y}, {b.x, b.y}}, false});

    std::optional<Command> result;
    // Shift+Enter yields FindPrevious and plain Enter yields FindNext. SetKeyboardFocusHere(-1)
    // targets the field just submitted, so it becomes active again after Enter released it.
    if (entered) {
        result = shift ? Command::FindPrevious : Command::FindNext;
        // Further presses step through the hits.
        ImGui::SetKeyboardFocusHere(-1);
    }
    // Escape only counts when the field ends the frame focused or lost focus in it, so an Escape
    // elsewhere leaves the query and the flag alone.
    if (escape && (lost_focus || has_focus)) {
        // Escape leaves the query as typed (the field alone would restore the old text).
        find.query = before;
        // The frame reads escape_pressed and clears it.
        find.escape_pressed = true;
    }
    return result;
}

}  // namespace

// The second box is always drawn: option_box is evaluated before the ||, so a change to the first
// box cannot short-circuit it.
void search_options_menu(ui::Context& ctx, FindBar& find) {
    bool changed = option_box(ctx, "Respecter la casse", find.case_sensitive);
    changed = option_box(ctx, "Mot entier", find.whole_word) || changed;
    // options_changed is only ever set here, and it stays set until the frame reads it.
    if (changed) find.options_changed = true;
}

std::optional<Command> toolbar_view_and_search(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state,
                                               FindBar& find, float left, float right, float top) {
    ui::Context& ctx = ui.ctx();
    constexpr float spacing = 8;
    // x starts at the right end and moves left as each item is placed.
    float x = right;
    std::optional<Command> clicked;
    // Each item takes `width` at the right of what is left.
    const auto next = [&](float width, float height) {
        x -= width;
        place(x, top, ROW_HEIGHT, height);
        const float at = x;
        x -= spacing;
        return at;
    };

    constexpr std::string_view full = "Plein écran";
    // The full-screen button is rightmost. Its width is measured with the same icon, text, size
    // and kind as the button drawn, so the room reserved matches what is drawn.
    next(toolbar_button_width(ctx, view::Icon::FULL_SCREEN, 16, full, 14, 36, ButtonKind::Accent), 36);
    if (labelled_button(ui, palette, view::Icon::FULL_SCREEN, 16, full, 14, 36, ButtonKind::Accent, true,
                        command_tooltip(Command::FullScreen)))
        clicked = Command::FullScreen;

    next(36, 36);
    // The tooltip names the theme the button switches to.
    const std::string theme_tip = fmt::format("{} (Ctrl+Maj+T)", state.dark ? "Thème clair" : "Thème sombre");
    if (icon_button(ui, palette, 36, 36, view::Icon::THEME, 18, ButtonKind::Outlined, true, theme_tip))
        clicked = Command::Theme;

    struct SizeButton {
        std::string_view text;
        float size;
        Command command;
    };
    // A+ is placed first, so it sits to the right of A−. Each label has its own text size.
    for (const SizeButton& b : {SizeButton{"A+", 16, Command::LargerText}, SizeButton{"A\u2212", 13, Command::SmallerText}}) {
        next(toolbar_button_width(ctx, NO_ICON, 0, b.text, b.size, 36, ButtonKind::Outlined), 36);
        if (labelled_button(ui, palette, NO_ICON, 0, b.text, b.size, 36, ButtonKind::Outlined,
                            command_enabled(b.command, state), command_tooltip(b.command)))
            clicked = b.command;
    }

    // The divider takes a 1-point slot with the spacing from next on each side, and a
    // 24-point-high bar is drawn in it.
    const float divider = next(1, 24);
    ui.painter().rect_filled(ui::Rect::from_min_size({divider, top + (ROW_HEIGHT - 24) / 2}, {1, 24}), {},
                             palette[view::Tone::Border]);

    next(36, 36);
    bool find_next = false;
    // The find-next click is kept in its own flag so that Enter in the field can outrank it.
    if (icon_button(ui, palette, 36, 36, view::Icon::CHEVRON_DOWN, 16, ButtonKind::Outlined,
                    command_enabled(Command::FindNext, state),
                    fmt::format("{} (F3, Maj+F3 : précédent)", label(Command::FindNext))))
        find_next = true;

    // For example, if 300 points remain between `left` and x, the width is clamped to 240, and the
    // box ends at x.
    const float width = std::clamp(x - left, SEARCH_MIN, SEARCH_MAX);
    const std::optional<Command> entered = search_box(ui, palette, find, x - width, top, width);

    // Enter in the field comes first, then find next, then the other buttons. Among the other
    // buttons, the leftmost one clicked wins, because each later click overwrites `clicked`.
    if (entered) return entered;
    if (find_next) return Command::FindNext;
    return clicked;
}

NavigationRow toolbar_navigation(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state,
                                 FindBar& find, float width) {
    ui::Context& ctx = ui.ctx();
    // The row is laid out from the ImGui cursor, and the same origin is restored at the end.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float top = origin.y, right = origin.x + width;
    float x = origin.x;
    NavigationRow row;

    // Logo and name, 10 apart.
    const ui::Rect logo = ui::Rect::from_min_size({x, top + (ROW_HEIGHT - 26) / 2}, {26, 26});
    // The logo is a 26-point square centred vertically on the row.
    view::paint_icon(ui.painter(), logo, view::Icon::LOGO, palette[view::Tone::Accent]);
    x = logo.max.x + 10;
    constexpr std::string_view name = "Quorvin Reader";
    const text::GalleyPtr title = view::label_galley(ctx, name, 15, palette[view::Tone::Text]);
    const ui::Rect title_rect = ui::Rect::from_min_size({x, top + (ROW_HEIGHT - title->size().y) / 2}, title->size());
    ui.painter().galley(title_rect.min, title, palette[view::Tone::Text]);
    // The name is registered in the access tree as a label, using the rect it was drawn in.
    ctx.access().add({ui::Id::from("toolbar-name"), ui::AccessRole::Label, std::string(name), title_rect, false});
    x = title_rect.max.x + 12;

    // History group.
    group_frame(ui, palette, ui::Rect::from_min_size({x, top}, {130, ROW_HEIGHT}));
    struct HistoryButton {
        std::uint8_t icon;
        Command command;
        std::string_view text;
    };
    // Three 40-wide buttons with 2-point gaps after a 3-point inset end at 127, inside the fixed
    // 130-wide frame.
    float inner = x + GROUP_INSET;
    for (const HistoryButton& b : {HistoryButton{view::Icon::HOME, Command::Home, "Accueil du document"},
                                   HistoryButton{view::Icon::BACK, Command::Back, "Précédent dans l’historique"},
                                   HistoryButton{view::Icon::FORWARD, Command::Forward, "Suivant dans l’historique"}}) {
        place(inner, top, ROW_HEIGHT, 34);
        if (icon_button(ui, palette, 40, 34, b.icon, 18, ButtonKind::Plain, command_enabled(b.command, state),
                        history_tooltip(b.text, b.command)))
            row.command = b.command;
        inner += 40 + GROUP_SPACING;
    }
    // Moves past the fixed 130-wide frame and a 12-point gap.
    x += 130 + 12;

    // Page group around the counter.
    const bool pages = state.has_pages();
    const ButtonKind counter_kind = pages ? ButtonKind::SoftAccent : ButtonKind::Plain;
    const std::string counter = page_counter_text(state);
    // A copy of the state with progress at 100 gives the counter text used for w100.
    // view_group_fits holds back the difference between that width and the current one; for
    // example, a counter 20 points narrower now than at 100 costs 20 points of room.
    CommandState at_end = state;
    at_end.page_progress = 100;
    const float wcur = toolbar_button_width(ctx, NO_ICON, 0, counter, COUNTER_SIZE, 34, counter_kind);
    const float w100 = toolbar_button_width(ctx, NO_ICON, 0, page_counter_text(at_end), COUNTER_SIZE, 34, counter_kind);
    // The extra 82 is two 36-point arrows, two 2-point gaps and a 3-point inset on each side.
    const float group_width = wcur + 82;
    group_frame(ui, palette, ui::Rect::from_min_size({x, top}, {group_width, ROW_HEIGHT}));
    inner = x + GROUP_INSET;
    place(inner, top, ROW_HEIGHT, 34);
    if (icon_button(ui, palette, 36, 34, view::Icon::PREVIOUS_PAGE, 18, ButtonKind::Plain,
                    command_enabled(Command::PreviousPage, state), command_tooltip(Command::PreviousPage)))
        row.command = Command::PreviousPage;
    inner += 36 + GROUP_SPACING;
    place(inner, top, ROW_HEIGHT, 34);
    // The counter button is enabled only when there are pages, and its click records GoTo.
    if (labelled_button(ui, palette, NO_ICON, 0, counter, COUNTER_SIZE, 34, counter_kind, pages,
                        "Aller à une page (Ctrl+G)"))
        row.command = Command::GoTo;
    inner += wcur + GROUP_SPACING;
    place(inner, top, ROW_HEIGHT, 34);
    if (icon_button(ui, palette, 36, 34, view::Icon::NEXT_PAGE, 18, ButtonKind::Plain,
                    command_enabled(Command::NextPage, state), command_tooltip(Command::NextPage)))
        row.command = Command::NextPage;
    x += group_width + 12;

    const float available = right - x;
    // When the group does not fit, nothing of it is drawn here; toolbar draws it on a second row.
    if (!view_group_fits(available, w100, wcur)) {
        row.view_group_moved = true;
    } else {
        const std::optional<Command> view = toolbar_view_and_search(ui, palette, state, find, x, right, top);
        // A history or page command from this row wins over the view group's command.
        if (!row.command) row.command = view;
    }
    // Every item was placed at absolute cursor positions, so the cursor goes back to the origin
    // and a dummy reserves the whole row.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, ROW_HEIGHT));
    return row;
}

void toolbar(ui::Ui& ui, const view::UiPalette& palette, const CommandState& state, FindBar& find,
             MenuAction& action) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The width runs from the cursor to the region's right edge and is never negative.
    const float width = std::max(0.0f, ui.max_rect().max.x - origin.x);
    const NavigationRow first = toolbar_navigation(ui, palette, state, find, width);
    std::optional<Command> command = first.command;
    if (first.view_group_moved) {
        // The second row starts one row plus the gap below the origin; for example, an origin at y
        // 50 gives 102.
        const float top = origin.y + ROW_HEIGHT + ROW_GAP;
        const std::optional<Command> second =
            toolbar_view_and_search(ui, palette, state, find, origin.x, origin.x + width, top);
        if (!command) command = second;
        ImGui::SetCursorScreenPos(origin);
        // The new dummy from the origin spans both rows, 2 × 40 + 12 = 92 points, so the panel
        // grows to hold the second row.
        ImGui::Dummy(ImVec2(width, 2 * ROW_HEIGHT + ROW_GAP));
    }
    // When nothing was clicked, `action` is left untouched.
    if (command) action = MenuAction::run(*command);
}

}  // namespace app
