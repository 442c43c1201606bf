/*
 * Draws the reader's menu bar with Dear ImGui, driven by seven constant tables of entries, one per
 * title. menu_bar puts the titles in a child window of its own that has a menu bar. For an open
 * title it calls menu_contents, which walks that title's table and draws command lines, the
 * recent-files submenu, a greyed submenu and separators. Every drawn line is also added to
 * ctx.access() with its role, rectangle and enabled state. Clicks never run anything here: they
 * overwrite the caller's MenuAction. Every style, colour and font push is popped in the same
 * function that pushed it.
 */
#include "app/menu_bar.h"

#include "config/start_options.h"
#include "sidebar/rows.h"
#include "sys/utf8.h"
#include "ui/ui.h"
#include "view/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

namespace app {

namespace {

using E = MenuEntry;
using K = MenuEntry::Kind;

// Only Recent and DisabledSubmenu entries carry a label, so a command entry leaves it empty.
constexpr E item(Command c) { return {K::Command, c, {}}; }
// A separator never reads its command field; Command::Open only fills it.
constexpr E SEPARATOR{K::Separator, Command::Open, {}};

// Each array is one menu, placed at the index of its title, because menu_bar passes the title's
// index to menu_contents.
constexpr std::array FICHIER{item(Command::Open), E{K::Recent, Command::Open, "Fichiers récents"}, SEPARATOR,
                             item(Command::PrintPage), SEPARATOR, item(Command::Close), item(Command::Quit)};
constexpr std::array EDITION{item(Command::CopyScreen), item(Command::CopyPage), SEPARATOR, item(Command::Find),
                             item(Command::FindNext), SEPARATOR, item(Command::DocumentInfo)};
constexpr std::array SIGNETS{item(Command::AddBookmark), item(Command::ManageBookmarks), SEPARATOR,
                             item(Command::DocumentBookmarks)};
constexpr std::array AFFICHAGE{item(Command::FullScreen),  item(Command::SidePanel),    SEPARATOR,
                               item(Command::LargerText),  item(Command::SmallerText),  item(Command::NormalSize),
                               SEPARATOR,                  item(Command::Theme),        SEPARATOR,
                               item(Command::Back),        item(Command::Forward),      item(Command::Home),
                               item(Command::PreviousPage), item(Command::NextPage),    item(Command::GoTo)};
constexpr std::array OUTILS{item(Command::Options), SEPARATOR, item(Command::Associate), item(Command::Dissociate)};
// "Documents ouverts" is drawn greyed with the SOON tooltip and is never opened.
constexpr std::array FENETRE{item(Command::NewWindow), E{K::DisabledSubmenu, Command::Open, "Documents ouverts"}};
constexpr std::array AIDE{item(Command::Guide), item(Command::Shortcuts), SEPARATOR, item(Command::About)};

// Arrays of different lengths become spans so they fit in one table that menu_entries indexes.
constexpr std::array<std::span<const MenuEntry>, 7> MENUS{FICHIER, EDITION, SIGNETS, AFFICHAGE, OUTILS, FENETRE, AIDE};

constexpr std::string_view SOON = "Bientôt disponible";
// Minus a MENU_MARGIN on each side this leaves 228 points, the width of the Dummy that gives every
// menu its minimum width.
constexpr float MENU_MIN_WIDTH = 248;
constexpr float LABEL_SIZE = 14, SHORTCUT_SIZE = 12, TITLE_SIZE = 13;
constexpr float SHORTCUT_GAP = 24;  // between a label and its shortcut
constexpr float MENU_MARGIN = 10;
constexpr float SEPARATOR_SPACE = 3;

// Inside a menu the lines are stacked without spacing.
struct MenuStyle {
    // The spacing is pushed in the constructor and popped in the destructor, so every return path
    // pops it exactly once. Copying is deleted so that no pop can happen twice.
    MenuStyle() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0)); }
    ~MenuStyle() { ImGui::PopStyleVar(); }
    MenuStyle(const MenuStyle&) = delete;
    MenuStyle& operator=(const MenuStyle&) = delete;
};

// Opens a menu's window (through BeginMenu) with the lines' 10-point inner margin, which
// the toolkit takes from the window's padding.
bool begin_menu(const std::string& label, bool enabled) {
    // The popup window takes its padding when BeginMenu begins it, so popping right after the call
    // still leaves the margin in place. The vertical padding keeps the current style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(MENU_MARGIN, ImGui::GetStyle().WindowPadding.y));
    const bool open = ImGui::BeginMenu(label.c_str(), enabled);
    ImGui::PopStyleVar();
    return open;
}

ui::Rect last_item_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {{a.x, a.y}, {b.x, b.y}};
}

// One line of a menu: the label on the left, the shortcut on the right. Answers a click.
bool menu_line(ui::Context& ctx, const view::UiPalette& palette, ui::Id id, std::string_view label,
               std::string_view shortcut, bool enabled, std::string_view disabled_hover) {
    // Each font is chosen by size and by the text it must render.
    ImFont* label_font = view::font(ctx, LABEL_SIZE, label);
    ImFont* shortcut_font = view::font(ctx, SHORTCUT_SIZE, shortcut);
    // The copies give ImGui's calls null-terminated strings.
    const std::string label_text(label), shortcut_text(shortcut);
    ImGui::PushFont(label_font);
    const ImVec2 label_size = ImGui::CalcTextSize(label_text.c_str());
    ImGui::PopFont();
    ImGui::PushFont(shortcut_font);
    const ImVec2 shortcut_size = ImGui::CalcTextSize(shortcut_text.c_str());
    ImGui::PopFont();

    // The line is as high as the tallest of the interaction height and the two texts.
    const float height = std::max({view::interaction_height(), label_size.y, shortcut_size.y});
    // Example: a 100-point label with a 40-point shortcut needs 100 + 24 + 40 = 164 points;
    // without a shortcut it needs 100.
    const float width = label_size.x + (shortcut.empty() ? 0 : SHORTCUT_GAP + shortcut_size.x);
    const float text_x = ImGui::GetCursorScreenPos().x;
    // The right edge of the content region in screen coordinates, used to right-align the
    // shortcut.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Every line's selectable is named "##line", so this ID push keeps their ImGui IDs distinct.
    ImGui::PushID(static_cast<int>(id.imgui()));
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAvailWidth;
    if (!enabled) flags |= ImGuiSelectableFlags_Disabled;
    // The selectable shows no text of its own, only its highlight. The texts are drawn over it
    // afterwards with the draw list.
    bool clicked = ImGui::Selectable("##line", false, flags, ImVec2(width, height));
    ImGui::PopID();
    const ui::Rect rect = last_item_rect();
    // An accessibility click counts as a click, and it closes the menu as a mouse click would.
    if (enabled && ctx.input().access_click(id)) {
        clicked = true;
        ImGui::CloseCurrentPopup();
    }
    ctx.access().add({id, ui::AccessRole::MenuItem, label_text, rect, enabled});
    // The shortcut beside it, as its own text.
    if (!shortcut.empty()) ctx.access().add({id.with("shortcut"), ui::AccessRole::Label, shortcut_text, rect, false});

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Both texts are centred vertically on the line's rectangle.
    const float mid = (rect.min.y + rect.max.y) * 0.5f;
    // A disabled label takes the palette's FaintText instead of ImGui's disabled colour.
    const std::uint32_t label_colour = enabled ? ImGui::GetColorU32(ImGuiCol_Text) : view::im_colour(palette[view::Tone::FaintText]);
    list->AddText(label_font, label_font->FontSize * label_font->Scale, ImVec2(text_x, mid - label_size.y * 0.5f),
                  label_colour, label_text.c_str());
    // The shortcut goes at the larger of the two x positions: right-aligned to the content edge,
    // but never closer than SHORTCUT_GAP to the label. Example: text_x 10, width 164, shortcut 40,
    // right 238 gives max(134, 198) = 198.
    if (!shortcut.empty())
        list->AddText(shortcut_font, shortcut_font->FontSize * shortcut_font->Scale,
                      ImVec2(std::max(text_x + width - shortcut_size.x, right - shortcut_size.x),
                             mid - shortcut_size.y * 0.5f),
                      view::im_colour(enabled ? palette[view::Tone::SecondaryText] : palette[view::Tone::FaintText]), shortcut_text.c_str());
    // AllowWhenDisabled is needed because ImGui otherwise reports no hover on a disabled item.
    if (!disabled_hover.empty() && !enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::show_tooltip(ctx, disabled_hover);
    return clicked;
}

// A submenu line, as high as the other lines (the toolkit makes it as high as its text: the
// space above and below makes up the rest); `contents` draws its menu while it is open.
template <class Contents>
void submenu(ui::Context& ctx, ui::Id id, std::string_view label, gfx::Color32 colour, bool enabled,
             std::string_view disabled_hover, Contents&& contents) {
    const std::string text(label);
    ImGui::PushFont(view::font(ctx, LABEL_SIZE, label));
    // Example: an interaction height of 28 and a text line of 18 give 5 points above and 5 below.
    const float pad = std::max(0.0f, view::interaction_height() - ImGui::GetTextLineHeight()) / 2;
    ImGui::Dummy(ImVec2(0, pad));
    // Text and TextDisabled both get `colour`, so the label shows in it whether the line is
    // enabled or not. They are popped before `contents` draws, so the submenu's lines keep their
    // own colours.
    ImGui::PushStyleColor(ImGuiCol_Text, view::im_colour(colour));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, view::im_colour(colour));
    const bool open = begin_menu(text, enabled);
    ImGui::PopStyleColor(2);
    // The font is popped from the window it was pushed in: popped inside the open submenu,
    // it would take the submenu's own texture with it, and its text would be drawn unbound.
    if (open) {
        // `contents` runs only while the submenu is open, between BeginMenu and EndMenu.
        contents();
        ImGui::EndMenu();
    }
    ImGui::PopFont();
    // After EndMenu the submenu's own line is the item drawn last again.
    ctx.access().add({id, ui::AccessRole::MenuItem, text, last_item_rect(), enabled});
    // As in menu_line, hover on a disabled submenu line needs AllowWhenDisabled.
    if (!enabled && !disabled_hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::show_tooltip(ctx, disabled_hover);
    ImGui::Dummy(ImVec2(0, pad));
}

// The toolkit's separator keeps a little space above and below its line.
void separator(ui::Context& ctx) {
    // MenuStyle removes the item spacing, so these two dummies are the only gap around the line.
    ImGui::Dummy(ImVec2(0, SEPARATOR_SPACE));
    ImGui::Separator();
    // Every separator is added under the same id.
    ctx.access().add({ui::Id::from("separator"), ui::AccessRole::Separator, {}, last_item_rect(), false});
    ImGui::Dummy(ImVec2(0, SEPARATOR_SPACE));
}

}  // namespace

// An index past the last menu gives an empty span, so menu_contents draws only its min-width
// dummy.
std::span<const MenuEntry> menu_entries(std::size_t menu) { return menu < MENUS.size() ? MENUS[menu] : std::span<const MenuEntry>{}; }

std::string_view menu_label(Command command, const CommandState& state) {
    // With a selection, the copy command names the selection. The theme item names the theme it
    // switches to.
    if (command == Command::CopyScreen && state.selection) return "Copier la sélection";
    if (command == Command::Theme) return state.dark ? "Thème clair" : "Thème sombre";
    return label(command);
}

void recent_files_menu(ui::Context& ctx, const view::UiPalette& palette,
                       const std::vector<std::filesystem::path>& recent, MenuAction& action) {
    // Keeps the lines stacked without spacing inside the submenu.
    MenuStyle style;
    const ui::Id base = ui::Id::from("recent-files");
    // With no recent files, one disabled line is shown, and no action can come from it.
    if (recent.empty()) {
        menu_line(ctx, palette, base.with("none"), "Aucun fichier récent", {}, false, {});
        return;
    }
    // The index n recorded by open_recent is the file's position in `recent`.
    for (std::size_t n = 0; n < recent.size(); ++n) {
        if (menu_line(ctx, palette, base.with(n), sidebar::recent_label(recent[n]), {}, true, {}))
            action = MenuAction::open_recent(n);
        // The tooltip shows the full path, passed through sys::utf8::sanitize.
        if (ImGui::IsItemHovered()) ui::show_tooltip(ctx, sys::utf8::sanitize(recent[n].native()));
    }
}

void menu_contents(ui::Context& ctx, std::size_t menu, const CommandState& state, const view::UiPalette& palette,
                   const std::vector<std::filesystem::path>& recent, MenuAction& action) {
    MenuStyle style;
    // 228 points of content plus a 10-point margin on each side make the 248-point minimum.
    ImGui::Dummy(ImVec2(MENU_MIN_WIDTH - 2 * MENU_MARGIN, 0));
    // Ids combine the menu index with the command's code, so one command in two menus gets two
    // ids.
    const ui::Id base = ui::Id::from("menu").with(menu);
    for (const MenuEntry& e : menu_entries(menu)) {
        switch (e.kind) {
            case K::Command: {
                // NewWindow and Guide carry the SOON hover text, which menu_line shows only when
                // the line is disabled.
                const bool soon = e.command == Command::NewWindow || e.command == Command::Guide;
                if (menu_line(ctx, palette, base.with(code(e.command)), menu_label(e.command, state),
                              shortcut_text(e.command), command_enabled(e.command, state), soon ? SOON : ""))
                    action = MenuAction::run(e.command);
                break;
            }
            case K::Recent:
                // The recent-files submenu is always enabled; it draws its list only while open.
                submenu(ctx, base.with("recent"), e.label, palette[view::Tone::SecondaryText], true, {},
                        [&] { recent_files_menu(ctx, palette, recent, action); });
                break;
            case K::DisabledSubmenu:
                // The label also serves as the id.
                submenu(ctx, base.with(e.label), e.label, palette[view::Tone::FaintText], false, SOON, [] {});
                break;
            case K::Separator:
                separator(ctx);
                break;
        }
    }
}

void menu_bar(ui::Context& ctx, const CommandState& state, const view::UiPalette& palette,
              const std::vector<std::filesystem::path>& recent, std::optional<std::uint8_t>& open_menu,
              MenuAction& action) {
    ctx.ensure_imgui_frame();
    // The title font is requested with the text of every title, so it covers their accented
    // glyphs.
    ImFont* title_font = view::font(ctx, TITLE_SIZE, "FichierÉditionSignetsAffichageOutilsFenêtreAide");
    // The bar is as high as the interaction height, or the title font if that is taller.
    const float height = std::max(view::interaction_height(), title_font->FontSize * title_font->Scale);
    // The titles sit in a menu bar of their own, so the toolkit's menu-bar behaviour (open
    // on click, follow the pointer while one is open) works whatever window holds it.
    ImGui::PushFont(title_font);
    // The bar's height comes from the frame padding, and the titles' inner margin from the
    // item spacing (the toolkit doubles it around a title): both stay pushed while it is built.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (height - ImGui::GetFontSize()) * 0.5f));
    // An x spacing of 10 gives each title its inner margin.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, ImGui::GetStyle().ItemSpacing.y));
    // Zero padding applies to the child window only. It is the only style var popped right after
    // BeginChild.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // A transparent menu-bar background lets the parent window show through.
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    // EndChild must follow whether or not `shown` is true; it is called unconditionally below.
    const bool shown = ImGui::BeginChild("##menu-bar", ImVec2(ImGui::GetContentRegionAvail().x, height), false,
                                         ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor();
    // Pops WindowPadding only. FramePadding and ItemSpacing stay pushed until the bar is built.
    ImGui::PopStyleVar(1);
    if (shown && ImGui::BeginMenuBar()) {
        for (std::size_t i = 0; i < config::MENU_TITLES.size(); ++i) {
            const std::string title(config::MENU_TITLES[i]);
            const ImGuiID id = ImGui::GetID(title.c_str());
            // A requested menu is opened once and `open_menu` is reset, so later frames do not
            // reopen it.
            if (open_menu == i) {
                ImGui::OpenPopupEx(id);
                open_menu.reset();
            }
            // An open title is drawn in the Accent tone.
            const bool is_open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
            ImGui::PushStyleColor(ImGuiCol_Text, view::im_colour(is_open ? palette[view::Tone::Accent] : palette[view::Tone::Text]));
            ImGui::PushStyleColor(ImGuiCol_Header, view::im_colour(palette[view::Tone::AccentSoft]));
            ImGui::PushStyleColor(ImGuiCol_HeaderHovered, view::im_colour(palette[view::Tone::AccentSoft]));
            const bool open = begin_menu(title, true);
            ImGui::PopStyleColor(3);
            if (open) {
                // The menu lines are drawn in the label font, not the title font.
                ImGui::PushFont(view::font(ctx, LABEL_SIZE, {}));
                menu_contents(ctx, i, state, palette, recent, action);
                ImGui::PopFont();
                ImGui::EndMenu();
            }
            // Added after EndMenu, when the title is the last item again.
            ctx.access().add({ui::Id::from("menu-title").with(i), ui::AccessRole::Button, title, last_item_rect(), true});
        }
        ImGui::EndMenuBar();
    }
    ImGui::EndChild();
    // Pops FramePadding and ItemSpacing, then the font, in the reverse of their push order.
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
}

}  // namespace app
