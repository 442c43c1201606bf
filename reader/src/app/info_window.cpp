/*
 * Builds the body of the information window for three kinds: a two-column grid of the document's
 * properties, a two-column grid of keyboard shortcuts that scrolls when tall, or the about text
 * under a logo. info_window opens the dialog, narrows item spacing, picks the body by kind and
 * ends with the close button. App::info_window_step decides each frame which kind is shown from
 * info_request. It builds document rows only for the Document kind and stores CLOSED once the
 * close button clears the flag or Escape closes dialogs. Every painted text is also recorded in
 * the access tree with its rectangle.
 */
#include "app/info_window.h"

#include "app/app.h"
#include "app/commands.h"
#include "app/dialog_buttons.h"
#include "app/format_size.h"
#include "read/charset.h"
#include "sys/utf8.h"
#include "ui/dialog.h"
#include "view/icons.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace app {

namespace {

constexpr float TEXT_SIZE = 14;
constexpr float ITEM_SPACING = 6;  // points between the window's items
const ui::Id INFO_WINDOW = ui::Id::from("info-window");

// Read by the index text_charset returns for a single-byte charset, so reordering this table
// changes the name shown for each index.
constexpr std::array<std::string_view, 19> SINGLE_BYTE_NAMES = {
    "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",
    "windows-1254", "iso-8859-15",  "koi8-r",       "koi8-u",       "windows-1250", "windows-1251", "windows-1253",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258", "mib-8000",
};
// Read by the index text_charset returns for a multi-byte charset.
constexpr std::array<std::string_view, 5> MULTI_BYTE_NAMES = {"shift_jis", "euc-jp", "euc-kr", "gb18030", "big5"};

// The text is a view: whatever it points into must outlive the TwoColumns built from these cells.
struct Cell {
    std::string_view text;
    gfx::Color32 colour;
};

// Rows of two cells laid out, the second column lined up after the widest first cell.
class TwoColumns {
public:
    // Lays out every cell once. It keeps the widest first cell and the widest second cell, and
    // adds each row's height as its taller cell. Three rows 17 points tall with row spacing 8 give
    // 3·17 + 2·8 = 67.
    TwoColumns(ui::Context& ctx, const std::vector<std::array<Cell, 2>>& rows, float column_spacing, float row_spacing)
        : rows_(rows), column_spacing_(column_spacing), row_spacing_(row_spacing) {
        laid_.reserve(rows.size());
        float second = 0;
        for (const auto& row : rows) {
            laid_.push_back({view::label_galley(ctx, row[0].text, TEXT_SIZE, row[0].colour),
                             view::label_galley(ctx, row[1].text, TEXT_SIZE, row[1].colour)});
            first_width_ = std::max(first_width_, laid_.back()[0]->size().x);
            second = std::max(second, laid_.back()[1]->size().x);
            height_ += std::max(laid_.back()[0]->size().y, laid_.back()[1]->size().y);
        }
        // With no rows, size() − 1 would wrap around the unsigned size; the height then stays 0.
        if (!rows.empty()) height_ += row_spacing * static_cast<float>(rows.size() - 1);
        width_ = first_width_ + column_spacing + second;
    }
    ui::Vec2 size() const { return {width_, height_}; }

    // Paints the rows at the cursor and takes their room.
    void show(ui::Ui& ui) const {
        ui::Context& ctx = ui.ctx();
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ui::Painter painter = ui.painter();
        float y = origin.y;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            float x = origin.x;
            for (std::size_t c = 0; c < 2; ++c) {
                const ui::Rect r = ui::Rect::from_min_size({x, y}, laid_[i][c]->size());
                painter.galley(r.min, laid_[i][c], rows_[i][c].colour);
                // Each cell gets its own id from i·2 + c: the second cell of row 3 gets 7.
                ctx.access().add({ui::Id::from("info-cell").with(std::uint64_t(i * 2 + c)), ui::AccessRole::Label,
                                  std::string(rows_[i][c].text), r, false});
                // The second cell therefore starts first_width_ + column_spacing_ from the origin,
                // whatever the first cell's own width.
                x += first_width_ + column_spacing_;
            }
            y += std::max(laid_[i][0]->size().y, laid_[i][1]->size().y) + row_spacing_;
        }
        // Painting does not move the cursor, so the cursor goes back to the origin and one dummy
        // takes the whole grid's room.
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(width_, height_));
    }

private:
    // Held by reference: the vector passed in must outlive every call to show.
    const std::vector<std::array<Cell, 2>>& rows_;
    std::vector<std::array<text::GalleyPtr, 2>> laid_;
    float column_spacing_, row_spacing_;
    float first_width_ = 0, width_ = 0, height_ = 0;
};

// A line of text at the cursor, recorded in the access tree.
void text_line(ui::Ui& ui, std::string_view text, float size, gfx::Color32 colour) {
    const text::GalleyPtr galley = view::label_galley(ui.ctx(), text, size, colour);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect r = ui::Rect::from_min_size({at.x, at.y}, galley->size());
    ui.painter().galley(r.min, galley, colour);
    ui.ctx().access().add({ui::Id::from("info-line").with(text), ui::AccessRole::Label, std::string(text), r, false});
    ImGui::Dummy(ImVec2(galley->size().x, galley->size().y));
}

// `h` points between the previous item and the next, in place of the item spacing; a
// space right after another adds to it.
void space(float h, bool after_space = false) {
    // ImGui already added ITEM_SPACING after the previous item, so only the difference is added.
    // space(8) after an item moves 8 − 6 = 2 more points. After another space no item spacing was
    // added, so the full h is added.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h - (after_space ? 0 : ITEM_SPACING));
}

// Removes any number of trailing ellipsis characters, so a menu label ending in "…" is listed
// without it.
std::string without_ellipsis(std::string_view text) {
    constexpr std::string_view ellipsis = "…";
    while (text.ends_with(ellipsis)) text.remove_suffix(ellipsis.size());
    return std::string(text);
}

}  // namespace

// A value outside the three kinds gets an empty title.
std::string_view info_title(InfoKind kind) {
    switch (kind) {
        case InfoKind::Document: return "Informations du document";
        case InfoKind::Shortcuts: return "Raccourcis clavier";
        case InfoKind::About: return "À propos de Quorvin Reader";
    }
    return {};
}

// For the windows-1252 kind, the MIBenum picks the name: 0, 3, 4 and 2252 are named, any other
// number is shown as "MIBenum n". A table index past either table falls through to that same text
// at the end.
std::string charset_name(std::uint16_t text_flags, std::uint16_t mib_enum) {
    using qr::read::charset::TextCharset;
    const TextCharset charset = qr::read::charset::text_charset(text_flags, mib_enum);
    switch (charset.kind) {
        case TextCharset::Windows1252:
            switch (mib_enum) {
                case 0: return "Palm (windows-1252)";
                case 3: return "US-ASCII";
                case 4: return "ISO-8859-1";
                case 2252: return "windows-1252";
                default: return fmt::format("MIBenum {}", mib_enum);
            }
        case TextCharset::Utf8: return "UTF-8";
        case TextCharset::Utf16Be:
        case TextCharset::Utf16Le: return "UTF-16";
        case TextCharset::SingleByte:
            if (charset.index < SINGLE_BYTE_NAMES.size()) return charset_display_name(SINGLE_BYTE_NAMES[charset.index]);
            break;
        case TextCharset::MultiByte:
            if (charset.index < MULTI_BYTE_NAMES.size()) return charset_display_name(MULTI_BYTE_NAMES[charset.index]);
            break;
    }
    return fmt::format("MIBenum {}", mib_enum);
}

std::vector<InfoRow> document_info_rows(const loading::OpenDocument& open) {
    std::vector<InfoRow> rows;
    rows.push_back({"Nom", open.title});
    rows.push_back({"Fichier", sys::utf8::sanitize(open.path.native())});
    rows.push_back({"Converti le", open.date_text});
    // 1500 bytes gives "1,5 Ko (1500 octets)".
    rows.push_back({"Taille", fmt::format("{} ({} octets)", format_size(open.file_size), open.file_size)});
    rows.push_back({"Pages", std::to_string(open.page_count)});
    // Without a parsed document the value is left empty.
    rows.push_back({"Jeu de caractères", open.document ? charset_name(open.document->text_flags, open.document->mib_enum)
                                                       : std::string()});
    return rows;
}

// Walks SHORTCUT_TABLE in order and lists each command once, at its first entry. NewWindow and
// Guide are marked unavailable. Two fixed rows for scrolling and text size end the list.
std::vector<ShortcutRow> shortcut_rows() {
    std::vector<ShortcutRow> rows;
    std::array<bool, COMMAND_COUNT> seen{};
    for (const Shortcut& s : SHORTCUT_TABLE) {
        // seen is indexed by code(cmd), so every command code must be below COMMAND_COUNT.
        if (seen[code(s.cmd)]) continue;
        seen[code(s.cmd)] = true;
        const bool coming = s.cmd == Command::NewWindow || s.cmd == Command::Guide;
        rows.push_back({without_ellipsis(label(s.cmd)), shortcut_text(s.cmd), !coming});
    }
    rows.push_back({"Faire défiler", "↑ ↓ · Page préc. · Page suiv. · molette", true});
    rows.push_back({"Taille du texte", "Ctrl+molette", true});
    return rows;
}

void document_info_grid(ui::Ui& ui, const std::vector<InfoRow>& rows, const view::UiPalette& palette) {
    std::vector<std::array<Cell, 2>> cells;
    for (const InfoRow& r : rows)
        cells.push_back({Cell{r.label, palette[view::Tone::SecondaryText]}, Cell{r.value, palette[view::Tone::Text]}});
    TwoColumns(ui.ctx(), cells, 24, 8).show(ui);
}

void shortcut_grid(ui::Ui& ui, const view::UiPalette& palette) {
    const std::vector<ShortcutRow> rows = shortcut_rows();
    std::vector<std::string> labels;
    labels.reserve(rows.size());
    std::vector<std::array<Cell, 2>> cells;
    // The labels live in their own reserved vector, filled before any Cell points at them, so the
    // cells' views stay valid while the grid is drawn.
    for (const ShortcutRow& r : rows) labels.push_back(r.available ? r.label : fmt::format("{} (bientôt)", r.label));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const gfx::Color32 label_colour = palette[rows[i].available ? view::Tone::Text : view::Tone::FaintText];
        const gfx::Color32 keys_colour = palette[rows[i].available ? view::Tone::SecondaryText : view::Tone::FaintText];
        cells.push_back({Cell{labels[i], label_colour}, Cell{rows[i].keys, keys_colour}});
    }
    // The list is taller than the window may grow: it scrolls past 480 points.
    constexpr float MAX_HEIGHT = 480;
    const TwoColumns grid(ui.ctx(), cells, 32, 6);
    const bool scrolls = grid.size().y > MAX_HEIGHT;
    // When the list scrolls, the child window is widened by the scrollbar plus 8 points, so the
    // bar does not cover the keys column.
    const float bar = scrolls ? ImGui::GetStyle().ScrollbarSize + 8 : 0;
    ImGui::BeginChild("##shortcuts", ImVec2(grid.size().x + bar, std::min(grid.size().y, MAX_HEIGHT)), false);
    grid.show(ui);
    ImGui::EndChild();
}

void about_text(ui::Ui& ui, const view::UiPalette& palette) {
    space(8);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    view::paint_icon(ui.painter(), ui::Rect::from_min_size({at.x, at.y}, {56, 56}), view::Icon::LOGO,
                     palette[view::Tone::Accent]);
    ImGui::Dummy(ImVec2(56, 56));
    space(4);
    text_line(ui, "Quorvin Reader", 20, palette[view::Tone::Text]);
    text_line(ui, "Version 0.1.18", TEXT_SIZE, palette[view::Tone::SecondaryText]);
    space(4);
    text_line(ui, MAKER_LINE, TEXT_SIZE, palette[view::Tone::SecondaryText]);
    space(8);
}

void info_window(ui::Context& ctx, InfoKind kind, const std::vector<InfoRow>& rows, const view::UiPalette& palette,
                 bool& open) {
    ui::dialog_window(ctx, INFO_WINDOW, {info_title(kind), {0, 0}}, [&](ui::Ui& ui) {
        // space() subtracts ITEM_SPACING, which matches the real spacing only while this push is
        // active; it is popped after the close button.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ITEM_SPACING));
        switch (kind) {
            case InfoKind::Document: document_info_grid(ui, rows, palette); break;
            case InfoKind::Shortcuts: shortcut_grid(ui, palette); break;
            case InfoKind::About: about_text(ui, palette); break;
        }
        // The about text ends with a space of its own.
        space(8, kind == InfoKind::About);
        info_close_button(ctx, open);
        ImGui::PopStyleVar();
    });
}

// ---------------------------------------------------------------------------
// The frame's step
// ---------------------------------------------------------------------------

void App::info_window_step(ui::Context& ctx) {
    // The document's window goes with its document.
    if (info_request == static_cast<std::uint8_t>(InfoKind::Document) && document.loaded() == nullptr)
        info_request = CLOSED;
    // Any value beyond the last kind draws no window and is stored back as CLOSED.
    if (info_request > static_cast<std::uint8_t>(InfoKind::About)) {
        info_request = CLOSED;
        return;
    }
    const auto kind = static_cast<InfoKind>(info_request);
    // The check above has already closed a Document window with no loaded document, so the
    // dereference here has a document.
    const std::vector<InfoRow> rows =
        kind == InfoKind::Document ? document_info_rows(*document.loaded()) : std::vector<InfoRow>{};
    bool open = true;
    info_window(ctx, kind, rows, view::palette(settings.dark), open);
    // open is cleared by the close button; Escape closing dialogs ends the window the same way.
    if (!open || escape_closes_dialogs()) info_request = CLOSED;
}

}  // namespace app
