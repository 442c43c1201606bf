// The options window's body and its pieces, and the frame's options step.
//
// [SECTION] texts and the family list
// [SECTION] body
// [SECTION] the frame's step
#include "app/options_dialog.h"

#include "app/app.h"
#include "app/dialog_buttons.h"
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/variants.h"
#include "sys/windows_dir.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace app {

// ---------------------------------------------------------------------------
// [SECTION] texts and the family list
// ---------------------------------------------------------------------------

std::string size_text(bool absolute, std::uint8_t step) {
    // Steps above 7 are drawn as step 7, so the absolute table is read at 0 to 7 only, the same
    // range `size_choices` offers.
    step = std::min<std::uint8_t>(step, 7);
    if (absolute) return fmt::format("{} pt", layout::ABSOLUTE_SIZES[step]);
    // The relative size shrinks by a factor of 1.2 per step around step 2: step 0 gives 144 %,
    // step 2 gives 100 %, and step 7 gives 1.2^-5 ≈ 0.402, shown as "40 %".
    return fmt::format("{:.0f} %", 100 * std::pow(1.2, 2 - static_cast<int>(step)));
}

std::string magnification_text(std::uint8_t magnification) { return fmt::format("×{}", magnification); }

std::vector<std::string> family_list(const std::filesystem::path& fonts_dir) {
    // These three are listed whether or not their files exist, so the list is never empty.
    std::vector<std::string> out{"Verdana", "Times New Roman", "Courier New"};
    for (const layout::SystemFamily& family : layout::SYSTEM_FAMILIES) {
        // With the error code, a missing or unreadable file makes `is_regular_file` return false
        // instead of throwing, and the family is simply left out.
        std::error_code ec;
        const std::filesystem::path regular = sys::find_file_nocase(fonts_dir, std::string(family.files[0]));
        if (std::filesystem::is_regular_file(regular, ec)) out.emplace_back(family.name);
    }
    // Sorting comes before `unique` because `unique` only drops neighbours; this removes an
    // optional family whose name matches one already listed.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] body
// ---------------------------------------------------------------------------

namespace {

constexpr float BODY_WIDTH = 440;
constexpr float GROUP_GAP = 10, GROUP_RADIUS = 8, GROUP_MARGIN_X = 12, GROUP_MARGIN_TOP = 10, GROUP_MARGIN_BOTTOM = 10;
constexpr float ROW_GAP = 8, TITLE_GAP = 6;
constexpr float LABEL_WIDTH = 116, LABEL_HEIGHT = 20, SELECTOR_WIDTH = 130;
constexpr float SAMPLE_RADIUS = 6, SAMPLE_MARGIN_X = 12, SAMPLE_MARGIN_Y = 8;
constexpr float NOTE_INDENT = 118, SMALL_TEXT = 12, SAMPLE_TEXT = 16;
constexpr std::string_view SAMPLE = "Voyez le brick géant que j'examine près du wharf.";

// ImGui's rectangle of the last item, in screen coordinates, as the access tree records it.
ui::Rect last_item_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {{a.x, a.y}, {b.x, b.y}};
}

void text_in(ui::Context& ctx, gfx::Color32 colour, std::string_view text) {
    const std::string s(text);
    // The glyphs are made ready before ImGui measures or draws the string.
    ctx.ensure_glyphs(s);
    ImGui::PushStyleColor(ImGuiCol_Text, view::im_colour(colour));
    ImGui::TextUnformatted(s.c_str());
    ImGui::PopStyleColor();
}

// A framed block: its content drawn first, its fill and border put under it once its
// extent is known. `width` points wide from the cursor.
// Returns the width its content needed, margins included.
template <class Content>
float framed(ui::Ui& ui, float width, ImVec2 margin, float bottom_margin, float radius, gfx::Color32 fill,
             gfx::Color32 border, Content&& content) {
    // Two channels let the background be drawn after the content but still appear beneath it. The
    // content goes to channel 1, the fill and border to channel 0, and `Merge` puts channel 0
    // first.
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    split.Split(list, 2);
    split.SetCurrentChannel(list, 1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The content starts inside the top-left margin. Its group gives the content's real size once
    // it ends.
    ImGui::SetCursorScreenPos(ImVec2(top.x + margin.x, top.y + margin.y));
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    // With a 12-point margin, content 400 wide needs 424. The frame itself is `width` wide
    // whatever the content needed.
    const float needed = ImGui::GetItemRectSize().x + 2 * margin.x;
    const float bottom = ImGui::GetItemRectMax().y + bottom_margin;
    split.SetCurrentChannel(list, 0);
    const ui::Rect frame{{top.x, top.y}, {top.x + width, bottom}};
    const ui::Painter painter = ui.painter();
    painter.rect_filled(frame, gfx::CornerRadius::same(radius), fill);
    // A stroke of 1 / pixels-per-point points is one physical pixel at any display scale.
    painter.rect_stroke(frame, gfx::CornerRadius::same(radius), {1 / ui.ctx().pixels_per_point(), border});
    split.Merge(list);
    // The cursor goes back to the top, and a dummy the size of the whole frame follows. The next
    // item is then placed below the bottom margin, not just below the content.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom - top.y));
    return needed;
}

// The groups' width: 440, or what the widest group needed in the last frame (the labels'
// widths depend on the font), so no row crosses its frame.
const ImGuiID GROUP_WIDTH_KEY = ImHashStr("options-group-width");

// The stored width only ever grows, and it is never below 440.
float group_width() { return std::max(BODY_WIDTH, ImGui::GetStateStorage()->GetFloat(GROUP_WIDTH_KEY, BODY_WIDTH)); }

void need_group_width(float width) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The width is only raised, never lowered, so a group that needs less does not shrink the
    // others.
    if (width > storage->GetFloat(GROUP_WIDTH_KEY, BODY_WIDTH)) storage->SetFloat(GROUP_WIDTH_KEY, width);
}

template <class Rows>
void group(ui::Ui& ui, const view::UiPalette& palette, std::string_view title, Rows&& rows) {
    const float width = group_width();
    const float needed = framed(ui, width, {GROUP_MARGIN_X, GROUP_MARGIN_TOP}, GROUP_MARGIN_BOTTOM, GROUP_RADIUS,
           palette[view::Tone::Surface], palette[view::Tone::Border], [&] {
               ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, TITLE_GAP));
               text_in(ui.ctx(), palette[view::Tone::Text], title);
               ImGui::PopStyleVar();
               ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ROW_GAP));
               rows();
               ImGui::PopStyleVar();
           });
    need_group_width(needed);
    // This frame was drawn too narrow. The repaint gives a next frame that reads the widened
    // width. For example, needed 460 with width 440 stores 460, and the next frame frames every
    // group at 460.
    if (needed > width) ui.ctx().request_repaint();
}

// A selector 130 wide showing `shown`; `list` draws its entries while it is open. Recorded
// in the access tree under its row's label, with the text it shows.
template <class List>
void selector(ui::Context& ctx, std::string_view id, std::string_view row, const std::string& shown, bool enabled,
              List&& list) {
    // The "##" prefix gives the combo an ID but no visible label; the row's label is drawn
    // separately by `option_row_label`.
    const std::string imgui_id = "##" + std::string(id);
    ctx.ensure_glyphs(shown);
    const ui::Id access_id(ImGui::GetID(imgui_id.c_str()));
    ImGui::SetNextItemWidth(SELECTOR_WIDTH);
    // The disabled state also covers the popup's entries, and it is ended only after the popup
    // closes.
    ImGui::BeginDisabled(!enabled);
    const bool open = ImGui::BeginCombo(imgui_id.c_str(), shown.c_str());
    // Two access entries are recorded: the selector as a button named by its row, and a child
    // label holding the shown text. Both use the combo's rectangle.
    ctx.access().add({access_id, ui::AccessRole::Button, std::string(row), last_item_rect(), enabled});
    ctx.access().add({access_id.with("shown"), ui::AccessRole::Label, shown, last_item_rect(), false});
    if (open) {
        list();
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// One entry of an open selector; true when chosen.
bool choice(ui::Context& ctx, std::string_view text, bool selected) {
    const std::string s(text);
    ctx.ensure_glyphs(s);
    const ui::Id id(ImGui::GetID(s.c_str()));
    bool chosen = ImGui::Selectable(s.c_str(), selected);
    // On the frame the popup opens, focus starts at the current value.
    if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
    ctx.access().add({id, ui::AccessRole::MenuItem, s, last_item_rect(), true});
    // A click from the access tree is not seen by `Selectable`, so the popup is closed here as a
    // real click would close it.
    if (ctx.input().access_click(id)) {
        ImGui::CloseCurrentPopup();
        chosen = true;
    }
    return chosen;
}

// Returns true on a mouse click or an access-tree click. The caller decides what the button sets,
// so clicking an active button sets the same value again.
bool radio(ui::Context& ctx, std::string_view label, bool active) {
    const std::string s(label);
    ctx.ensure_glyphs(s);
    const ui::Id id(ImGui::GetID(s.c_str()));
    const bool clicked = ImGui::RadioButton(s.c_str(), active);
    ctx.access().add({id, ui::AccessRole::Button, s, last_item_rect(), true});
    return clicked || ctx.input().access_click(id);
}

}  // namespace

void option_row_label(ui::Ui& ui, const view::UiPalette& palette, std::string_view label) {
    const std::string s(label);
    ui.ctx().ensure_glyphs(s);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(s.c_str());
    // The text is drawn straight onto the draw list, centred vertically in the 20-point row; a
    // text 14 high is offset by 3. A taller text is not moved up.
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + std::max(0.0f, (LABEL_HEIGHT - size.y) / 2)),
                                        view::im_colour(palette[view::Tone::SecondaryText]), s.c_str());
    // The dummy reserves a fixed 116 × 20 whatever the text's width, so the selectors of all rows
    // line up.
    ImGui::Dummy(ImVec2(LABEL_WIDTH, LABEL_HEIGHT));
    // The access ID is made from the label text itself.
    ui.ctx().access().add({ui::Id::from(s), ui::AccessRole::Label, s, last_item_rect(), false});
    // The row's control follows on the same line.
    ImGui::SameLine();
}

void size_choices(ui::Context& ctx, config::TextSize& size) {
    // Steps 0 to 7, each shown in the current mode. Choosing one changes only the step, not the
    // mode.
    for (std::uint8_t step = 0; step < 8; ++step)
        if (choice(ctx, size_text(size.absolute, step), step == size.step)) size.step = step;
}

void magnification_choices(ui::Context& ctx, config::TextSize& size) {
    for (std::uint8_t m = 1; m <= 4; ++m)
        if (choice(ctx, magnification_text(m), m == size.magnification)) size.magnification = m;
}

void family_choices(ui::Context& ctx, std::uint8_t& slot) {
    // One entry per slot label; the chosen index becomes the edited slot.
    for (std::uint8_t s = 0; s < SLOT_LABELS.size(); ++s)
        if (choice(ctx, SLOT_LABELS[s], s == slot)) slot = s;
}

void face_choices(ui::Context& ctx, const std::vector<std::string>& families, std::string& face) {
    // The current face is marked by an exact string match. A face not in the list leaves no entry
    // selected.
    for (const std::string& family : families)
        if (choice(ctx, family, family == face)) face = family;
}

void size_row(ui::Ui& ui, const view::UiPalette& palette, config::TextSize& size) {
    ui::Context& ctx = ui.ctx();
    option_row_label(ui, palette, "Taille");
    selector(ctx, "options-size", "Taille", size_text(size.absolute, size.step), true,
             [&] { size_choices(ctx, size); });
    // Switching the mode keeps the step.
    ImGui::SameLine();
    if (radio(ctx, "Relative", !size.absolute)) size.absolute = false;
    ImGui::SameLine();
    if (radio(ctx, "Absolue", size.absolute)) size.absolute = true;
}

void magnification_row(ui::Ui& ui, const view::UiPalette& palette, config::TextSize& size) {
    ui::Context& ctx = ui.ctx();
    option_row_label(ui, palette, "Grossissement");
    selector(ctx, "options-magnification", "Grossissement", magnification_text(size.magnification), true,
             [&] { magnification_choices(ctx, size); });
}

void family_row(ui::Ui& ui, const view::UiPalette& palette, std::uint8_t& slot) {
    ui::Context& ctx = ui.ctx();
    option_row_label(ui, palette, "Famille");
    // The slot is clamped to 3 so the label lookup stays inside the four labels.
    selector(ctx, "options-family", "Famille", std::string(SLOT_LABELS[std::min<std::size_t>(slot, 3)]), true,
             [&] { family_choices(ctx, slot); });
}

void face_row(ui::Ui& ui, const view::UiPalette& palette, const std::vector<std::string>& families, std::string& face) {
    ui::Context& ctx = ui.ctx();
    option_row_label(ui, palette, "Police");
    // With no families the selector is drawn disabled, and it still shows the current face.
    selector(ctx, "options-font-name", "Police", face, !families.empty(), [&] { face_choices(ctx, families, face); });
    // The three slot defaults are always listed, so this never shows; kept for a list that
    // could come up empty.
    if (families.empty()) fonts_note(ui, palette);
}

void fonts_note(ui::Ui& ui, const view::UiPalette& palette) {
    // The note is indented to start under the selector column, past the 116-point label column.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + NOTE_INDENT);
    ui::label(ui, "Polices réglables sous Windows seulement.", {SMALL_TEXT, text::FontFamily::proportional()},
              palette[view::Tone::FaintText]);
}

void font_sample(ui::Ui& ui, const view::UiPalette& palette, const config::FontFaces& faces, std::uint8_t slot) {
    slot = std::min<std::uint8_t>(slot, 3);
    // The sample is as wide as the group's inside, so it fills the group between its side margins.
    const float inner = group_width() - 2 * GROUP_MARGIN_X;
    framed(ui, inner, {SAMPLE_MARGIN_X, SAMPLE_MARGIN_Y}, SAMPLE_MARGIN_Y, SAMPLE_RADIUS, palette[view::Tone::Inset],
           palette[view::Tone::Border], [&] {
               ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
               ui::label(ui, faces.names[slot], {SMALL_TEXT, text::FontFamily::proportional()},
                         palette[view::Tone::SecondaryText]);
               // In the slot's regular face as installed, so the sample shows the face in use.
               const text::FontFamily family = text::FontFamily::named(std::string(layout::SLOT_FAMILY_NAMES[slot * 4]));
               // The sample wraps at the frame's inner width, so long text stays inside the inset.
               ui::label(ui, SAMPLE, {SAMPLE_TEXT, family}, palette[view::Tone::Text], inner - 2 * SAMPLE_MARGIN_X);
               ImGui::PopStyleVar();
           });
}

void options_display_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values) {
    group(ui, palette, "Affichage", [&] {
        size_row(ui, palette, values.text_size);
        magnification_row(ui, palette, values.text_size);
    });
}

void options_font_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values, std::uint8_t& slot,
                        const std::vector<std::string>& families) {
    group(ui, palette, "Police", [&] {
        family_row(ui, palette, slot);
        // The face row edits the name of the same clamped slot that the sample shows.
        face_row(ui, palette, families, values.faces.names[std::min<std::size_t>(slot, 3)]);
        font_sample(ui, palette, values.faces, slot);
    });
}

void options_colour_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values) {
    group(ui, palette, "Couleurs", [&] {
        if (radio(ui.ctx(), "Aucun thème de couleurs", !values.dark)) values.dark = false;
        if (radio(ui.ctx(), "Sombre", values.dark)) values.dark = true;
    });
}

void options_buttons(ui::Context& ctx, bool& open, OptionValues& values) {
    if (dialog_button(ctx, "Fermer")) open = false;
    ImGui::SameLine();
    // Only the value copy is reset; the edited slot and the window's open state stay. The frame
    // then applies every field that differs.
    if (dialog_button(ctx, "Rétablir les valeurs par défaut")) values = OPTION_DEFAULTS;
}

void options_dialog(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values, std::uint8_t& slot,
                    const std::vector<std::string>& families, bool& open) {
    // This spacing applies to the whole body and is popped, together with the border size, at the
    // end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    // Selectors, radio buttons and buttons show their edges on the groups' fill.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // The wider gap is pushed only around the display and font groups, and it is popped before the
    // colour group.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, GROUP_GAP));
    options_display_group(ui, palette, values);
    options_font_group(ui, palette, values, slot, families);
    ImGui::PopStyleVar();
    options_colour_group(ui, palette, values);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    options_buttons(ui.ctx(), open, values);
    ImGui::PopStyleVar(2);
}

// ---------------------------------------------------------------------------
// [SECTION] the frame's step
// ---------------------------------------------------------------------------

namespace {
const ui::Id OPTIONS_WINDOW = ui::Id::from("options-window");
}

void App::open_options() {
    // `options_dialog` holds the edited slot or CLOSED. Opening starts at the sans-serif slot, and
    // a window that is already open keeps its slot.
    if (options_dialog == CLOSED) options_dialog = layout::SLOT_SANS;
}

void App::options_step(ui::Context& ctx, const view::UiPalette& palette) {
    if (options_dialog == CLOSED) return;
    // The snapshot is made from the live settings every frame, so edits made elsewhere show at
    // once.
    const OptionValues before{font_setup.families, settings.text_size, settings.dark};
    OptionValues values = before;
    std::uint8_t slot = std::min<std::uint8_t>(options_dialog, 3);
    // The family list is rebuilt every frame the window is open, so it checks the fonts folder
    // each frame.
    const std::vector<std::string> families = family_list(layout::fonts_dir());
    bool open = true;
    ui::dialog_window(ctx, OPTIONS_WINDOW, {"Options", {0, 0}},
                      [&](ui::Ui& ui) { app::options_dialog(ui, palette, values, slot, families, open); });
    // Closing is passed on as the CLOSED state, and any value edits made in the same frame are
    // still applied.
    apply_options(ctx, before, values, open ? slot : CLOSED);
}

void App::apply_options(ui::Context& ctx, const OptionValues& before, const OptionValues& values, std::uint8_t state) {
    // A change of slot or closing the window is also a change, so those cases get a repaint too.
    const bool changed = values != before || state != options_dialog;
    options_dialog = state;
    if (values.text_size != before.text_size) set_text_size(values.text_size);
    // The theme is toggled rather than set; this works because it runs only when the value differs
    // from the current one.
    if (values.dark != before.dark) toggle_theme(ctx);
    if (values.faces != before.faces) {
        settings.settings.fonts = values.faces;
        // The new faces are installed before the font caches are cleared.
        font_setup = cleartype::install_fonts(ctx.text(), values.faces);
        // Glyphs and text laid out with the old faces must not be drawn again.
        ctx.text().fonts->clear_caches();
        // The page view measures the image carrier again with the new fonts.
        image_carrier = layout::PageStyle::NO_CARRIER;
        // The page is laid out again with the new fonts while keeping the reading position, and
        // the new faces are saved with the settings.
        relayout_keep_position();
        schedule_settings_save();
    }
    if (changed) ctx.request_repaint();
}

}  // namespace app
