/*
 * Draws the side panel through the ui and ImGui calls: a three-tab bar, a row list that lays out
 * only visible rows while RowHeights keeps the others' heights, per-row context menus, an in-place
 * bookmark rename field and the add-bookmark button. Each drawing function at most writes a
 * SidebarAction into the caller's variable; row_list overwrites it row by row, so the last click
 * drawn wins. The rename state lives in the caller's optional BookmarkRename: bookmark_menu fills
 * it, row draws the field in the matching row's place, and rename_field clears it when editing
 * ends.
 */
#include "sidebar/side_panel.h"

#include "sys/unicode.h"
#include "ui/ui.h"
#include "view/widgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace sidebar {

namespace {

using view::UiPalette;

// TAB_HEIGHT is the tab bar's height in points; RADIUS rounds the tab, row and button fills alike.
constexpr float TAB_HEIGHT = 34, RADIUS = 8;

// A zero-width item only moves the cursor down; with the panel's zero item spacing that is exactly
// `points`.
void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Moves the cursor `points` to the right on its line.
void indent(float points) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p.x + points, p.y));
}

}  // namespace

void RowHeights::next_frame(std::size_t count, float width, float scale, std::uint64_t fonts) {
    // Exact float comparison: any change of width or scale, even a fraction of a point, drops
    // every cached height, since wrapping and so heights may differ.
    if (width != width_ || scale != scale_ || fonts != fonts_) {
        rows_.clear();
        width_ = width;
        scale_ = scale;
        fonts_ = fonts;
    }
    // Shrinking drops the tail's heights; growing adds empty entries that find reports as unknown.
    rows_.resize(count);
}

std::optional<float> RowHeights::find(std::size_t index, const SidebarRow& r) const {
    if (index >= rows_.size()) return std::nullopt;
    const Entry& e = rows_[index];
    // A height is reused only when both texts match, since either text feeds the height.
    if (!e.height || e.label != r.label || e.detail != r.detail) return std::nullopt;
    return e.height;
}

void RowHeights::keep(std::size_t index, const SidebarRow& r, float height) {
    // After next_frame the index is normally below count; growing here keeps a larger index from
    // writing out of range.
    if (index >= rows_.size()) rows_.resize(index + 1);
    Entry& e = rows_[index];
    e.label = r.label;
    e.detail = r.detail;
    e.height = height;
}

std::size_t RowHeights::size() const {
    return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(), [](const Entry& e) { return e.height.has_value(); }));
}

void tab_bar(ui::Context& ctx, float width, const UiPalette& palette, SidebarTab current, SidebarAction& action) {
    ui::Ui ui(ctx);
    // The 32 points are 12-point margins on each side plus two 4-point gaps: a 300-point panel
    // gives tabs 89.3 points wide at x 12, 105.3 and 198.7, the last ending at 288.
    const float tab_width = (width - 32) / 3;
    const gfx::Rect row = ui.allocate_space({width, TAB_HEIGHT});
    const ui::Painter painter = ui.painter();
    for (std::size_t i = 0; i < TAB_LABELS.size(); ++i) {
        const float x = row.min.x + 12 + static_cast<float>(i) * (tab_width + 4);
        const gfx::Rect rect{{x, row.min.y}, {x + tab_width, row.max.y}};
        const ui::Id id = ui::Id::from("sidebar-tab").with(i);
        const ui::Response r = ui.interact_labelled(rect, id, ui::Sense::clicks(), ui::AccessRole::Button, TAB_LABELS[i]);
        // Tab i stands for the SidebarTab whose value is i, both here and in the ChangeTab sent on
        // a click; the current tab keeps its accent colours even when hovered.
        const bool is_current = static_cast<std::size_t>(current) == i;
        gfx::Color32 fill = gfx::Color32::TRANSPARENT, text = palette[view::Tone::SecondaryText];
        if (is_current) {
            fill = palette[view::Tone::AccentSoft];
            text = palette[view::Tone::Accent];
        } else if (r.hovered) {
            fill = palette[view::Tone::Background];
            text = palette[view::Tone::Text];
        }
        painter.rect_filled(rect, gfx::CornerRadius::same(RADIUS), fill);
        const text::GalleyPtr label = view::label_galley(ctx, TAB_LABELS[i], 13, text);
        painter.galley({ui::center(rect).x - label->size().x / 2, ui::center(rect).y - label->size().y / 2}, label, text);
        if (r.hovered) ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
        if (r.primary_clicked()) action = ChangeTab{static_cast<SidebarTab>(i)};
    }
}

void empty_hint(ui::Context& ctx, std::string_view hint, const UiPalette& palette, float width) {
    ui::Ui ui(ctx);
    indent(20);
    // Wraps at the width left after the 20-point indent, never below 1 point.
    const text::GalleyPtr text = view::label_galley(ctx, hint, 13, palette[view::Tone::SecondaryText], std::max(1.0f, width - 20));
    const gfx::Rect rect = ui.allocate_space(text->size());
    ui.painter().galley(rect.min, text, palette[view::Tone::SecondaryText]);
    ctx.access().add({ui::Id::from("sidebar-hint"), ui::AccessRole::Label, std::string(hint), rect, false});
}

void bookmark_menu(ui::Context& ctx, const SidebarRow& r, std::size_t index, const config::DocumentKey* document,
                   std::optional<BookmarkRename>& rename, std::optional<SidebarAction>& action) {
    const ui::Id base = ui::Id::from("bookmark-menu");
    // Renaming needs a document key to file the new label under, and only user bookmarks qualify;
    // Supprimer is offered on every row this menu is drawn for.
    if (document != nullptr && r.kind == SidebarRow::BOOKMARK && view::menu_item(ctx, base.with("rename"), "Renommer"))
        rename = BookmarkRename{*document, r.label, r.created, r.offset, false};
    if (view::menu_item(ctx, base.with("remove"), "Supprimer")) action = Remove{index};
}

void recent_menu(ui::Context& ctx, std::size_t index, std::optional<SidebarAction>& action) {
    if (view::menu_item(ctx, ui::Id::from("recent-menu"), "Retirer de la liste")) action = Remove{index};
}

namespace {

// Whether `r` is the bookmark being renamed (its field takes the row's place).
bool renamed(const SidebarRow& r, SidebarTab tab, const std::optional<BookmarkRename>& rename) {
    // A bookmark is matched by creation time and offset, not by index, so the field follows it
    // when the rows are rebuilt.
    return rename && tab == SidebarTab::Signets && r.kind == SidebarRow::BOOKMARK && r.created == rename->created &&
           r.offset == rename->offset;
}

ui::Id row_id(std::size_t index) { return ui::Id::from("sidebar-row").with(index); }
// Deriving the menu id from the row id lets row_list ask whether a given row's menu is open.
ui::Id menu_of(ui::Id row) { return row.with("row-menu"); }

// A row's two lines laid out, their colours and the row's height.
struct RowText {
    gfx::Color32 label_colour, detail_colour;
    text::GalleyPtr label, detail;
    float height = 0;
};

RowText row_text(ui::Context& ctx, const SidebarRow& r, const UiPalette& palette, float width) {
    RowText t;
    t.label_colour = r.resolved ? palette[view::Tone::Text] : palette[view::Tone::FaintText];
    t.detail_colour = r.resolved ? palette[view::Tone::SecondaryText] : palette[view::Tone::FaintText];
    // 24 points of padding: 12 at the left, where the texts are painted, and 12 at the right.
    const float text_width = std::max(1.0f, width - 24);
    t.label = view::label_galley(ctx, r.label, 14, t.label_colour, text_width, 2);
    t.detail = view::label_galley(ctx, r.detail, 12, t.detail_colour, text_width, 1);
    // 10 points above, 2 between the lines and 10 below; row_height returns this same sum, so
    // cached heights match the drawn rows.
    t.height = 10 + t.label->size().y + 2 + t.detail->size().y + 10;
    return t;
}

// The rename field in place of its row; the action when it ends with a new label.
std::optional<SidebarAction> rename_field(ui::Context& ctx, float width, std::optional<BookmarkRename>& rename) {
    ImGui::PushFont(view::font(ctx, 14, rename->text));
    ImGui::SetNextItemWidth(width);
    // Focus is requested once, on the field's first frame; focused records that so later frames
    // leave the keyboard where it is.
    if (!rename->focused) {
        ImGui::SetKeyboardFocusHere();
        rename->focused = true;
    }
    ImGui::InputText("##bookmark-rename", &rename->text);
    ImGui::PopFont();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ctx.access().add({ui::Id::from("bookmark-rename"), ui::AccessRole::TextField, rename->text, {{a.x, a.y}, {b.x, b.y}}, false});
    // While the field stays active the edit goes on and nothing is returned.
    if (!ImGui::IsItemDeactivated()) return std::nullopt;
    // Escape, or nothing left but blanks, keeps the old label.
    std::string label(sys::trim_white_space(rename->text));
    const bool escaped = ctx.input().key_pressed(ui::Key::Escape);
    // The state is cleared on every ending, kept or cancelled, so the plain row is drawn again
    // next frame.
    BookmarkRename done = std::move(*rename);
    rename.reset();
    if (escaped || label.empty()) return std::nullopt;
    return Rename{std::move(done.key), std::move(label), done.created, done.offset};
}

}  // namespace

std::optional<SidebarAction> row(ui::Context& ctx, const SidebarRow& r, std::size_t index, SidebarTab tab,
                                 const UiPalette& palette, float width, std::optional<BookmarkRename>& rename,
                                 const config::DocumentKey* document) {
    if (renamed(r, tab, rename)) return rename_field(ctx, width, rename);

    ui::Ui ui(ctx);
    const auto [label_colour, detail_colour, label, detail, height] = row_text(ctx, r, palette, width);
    const ui::Id id = row_id(index);
    const auto [rect, response] = ui.allocate_exact_size({width, height}, id, ui::Sense::clicks());
    ctx.access().add({id, ui::AccessRole::Button, r.label, rect, r.resolved});

    const ui::Painter painter = ui.painter();
    gfx::Color32 fill = gfx::Color32::TRANSPARENT;
    // Unresolved rows get no hover fill, in line with their lack of a click action.
    if (r.selected)
        fill = palette[view::Tone::AccentSoft];
    else if (response.hovered && r.resolved)
        fill = palette[view::Tone::Background];
    painter.rect_filled(rect, gfx::CornerRadius::same(RADIUS), fill);
    painter.galley({rect.min.x + 12, rect.min.y + 10}, label, label_colour);
    painter.galley({rect.min.x + 12, rect.min.y + 10 + label->size().y + 2}, detail, detail_colour);

    if (response.hovered) {
        if (r.resolved) ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
        // The tooltip holds the full label only when it was cut short, then the row's own hover
        // text on a new line; with neither, no tooltip.
        std::string hover = label->elided ? r.label : std::string();
        if (!r.hover.empty()) hover += (hover.empty() ? "" : "\n") + r.hover;
        if (!hover.empty()) ui::show_tooltip(ctx, hover);
    }

    std::optional<SidebarAction> action;
    if (r.resolved && response.primary_clicked()) action = Activate{index};
    // Contents rows have no context menu: this tab returns before any popup is opened.
    if (tab == SidebarTab::Sommaire) return action;
    const ui::Id menu_id = menu_of(id);
    if (response.secondary_clicked()) ui::open_popup(menu_id);
    // The tab picks the menu's items: bookmark rows get rename and remove, recent rows only
    // remove.
    ui::show_popup(menu_id, [&] {
        if (tab == SidebarTab::Signets)
            bookmark_menu(ctx, r, index, document, rename, action);
        else
            recent_menu(ctx, index, action);
    });
    return action;
}

float row_height(ui::Context& ctx, const SidebarRow& r, const UiPalette& palette, float width) {
    return row_text(ctx, r, palette, width).height;
}

void row_list(ui::Context& ctx, const std::vector<SidebarRow>& rows, std::string_view hint, const UiPalette& palette,
              float width, SidebarTab tab, std::optional<BookmarkRename>& rename, const config::DocumentKey* document,
              RowHeights& heights, SidebarAction& action) {
    space(4);
    if (rows.empty()) empty_hint(ctx, hint, palette, width);
    ui::Ui ui(ctx);
    // 8 points each side, the left one taken by indent(8) before each row.
    const float row_width = width - 16;
    heights.next_frame(rows.size(), row_width, ctx.pixels_per_point(), ctx.text().fonts->atlas_generation());
    // One check for any open popup spares a per-row lookup in the usual case where none is open.
    const bool any_menu = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SidebarRow& r = rows[i];
        // The rename field and an open menu live only while drawn: they are drawn wherever they are.
        if (!renamed(r, tab, rename) && !(any_menu && ui::is_popup_open(menu_of(row_id(i))))) {
            std::optional<float> height = heights.find(i, r);
            if (!height) {
                height = row_height(ctx, r, palette, row_width);
                heights.keep(i, r, *height);
            }
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (!ImGui::IsRectVisible(ImVec2(at.x, at.y), ImVec2(at.x + width, at.y + *height))) {
                // Out of view: its place only.
                ui.allocate_space({0, *height});
                // This 2 mirrors the space(2) after a drawn row, so the list's total height, and
                // with it the scroll bar, is the same whether rows are drawn or skipped.
                ui.allocate_space({0, 2});
                continue;
            }
        }
        indent(8);
        // A later row's action overwrites an earlier row's in the same frame.
        if (auto a = row(ctx, r, i, tab, palette, row_width, rename, document)) action = std::move(*a);
        space(2);
    }
    space(12);
}

void add_bookmark_button(ui::Context& ctx, const UiPalette& palette, float width, bool enabled,
                         std::string_view shortcut, SidebarAction& action) {
    ui::Ui ui(ctx);
    indent(12);
    const ui::Id id = ui::Id::from("add-bookmark");
    const auto [rect, response] =
        ui.allocate_exact_size({std::max(0.0f, width - 24), 40}, id, enabled ? ui::Sense::clicks() : ui::Sense::hover());
    constexpr std::string_view text = "+ Ajouter un signet ici";
    ctx.access().add({id, ui::AccessRole::Button, std::string(text), rect, enabled});
    const ui::Painter painter = ui.painter();
    if (enabled && response.hovered) {
        painter.rect_filled(rect, gfx::CornerRadius::same(RADIUS), palette[view::Tone::AccentSoft]);
        ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
    }
    // The dashed border is drawn whether enabled or not; only the hover fill and the text colour
    // change.
    painter.dashed_rect(rect, {1, palette[view::Tone::Border]}, 4, 3);
    const gfx::Color32 colour = enabled ? palette[view::Tone::Accent] : palette[view::Tone::FaintText];
    const text::GalleyPtr label = view::label_galley(ctx, text, 14, colour);
    painter.galley({ui::center(rect).x - label->size().x / 2, ui::center(rect).y - label->size().y / 2}, label, colour);
    if (response.hovered)
        ui::show_tooltip(ctx, "Ajouter un signet ici (" + std::string(shortcut) + ")");
    if (enabled && response.primary_clicked()) action = AddBookmark{};
}

}  // namespace sidebar
