// The side panel in the frame: its rows built from the window's state, the panel drawn at the
// left, and the one action it recorded carried out once every panel is drawn.
#include "app/app.h"
#include "app/format_size.h"
#include "read/bookmarks.h"
#include "sidebar/rows.h"
#include "sys/paths.h"
#include "ui/panel.h"
#include "view/palette.h"
#include "view/widgets.h"
#include "winpath/winpath.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace app {

namespace {

// The same id places the panel and restores its width in keep_panel_width.
const ui::Id SIDE_PANEL = ui::Id::from("side-panel");
constexpr float BELOW_LIST = 65;  // points under the list: its rule and the add button

// Each tab gets its own child area id, so each tab's list keeps its own scroll state. The final
// return only covers values outside the three tabs.
constexpr std::string_view tab_key(sidebar::SidebarTab tab) {
    switch (tab) {
        case sidebar::SidebarTab::Signets: return "signets";
        case sidebar::SidebarTab::Sommaire: return "sommaire";
        case sidebar::SidebarTab::Recents: return "recents";
    }
    return "signets";
}

}  // namespace

namespace {

// The document's page of `offset`, counted from 1.
std::uint32_t page_of(const loading::OpenDocument& open, std::uint32_t offset) {
    return open.document->page_of_offset(offset) + 1;
}

}  // namespace

// Builds the rows of the current tab and sets `hint`, the text shown when the list is empty or
// unreadable. The recent tab needs no document; bookmarks and contents do.
std::vector<sidebar::SidebarRow> App::side_rows(std::string& hint) const {
    const sidebar::SidebarTab tab = settings.settings.tab;
    const loading::OpenDocument* open = document.loaded();
    std::vector<sidebar::SidebarRow> rows;
    // NO_DOCUMENT stays as the hint when the bookmark or contents tab has no document.
    hint = sidebar::NO_DOCUMENT;
    if (tab == sidebar::SidebarTab::Recents) {
        rows = sidebar::recent_rows(
            settings.settings.recent, [&](const std::filesystem::path& p) { return probes.outcome(p); }, format_size);
        hint = sidebar::NO_RECENT;
        if (open != nullptr && open->page_count > 0) {
            // The form the recent list keeps: made absolute, "." and ".." resolved, links left as they are.
            const sys::PathResult shown = sys::full_path(open->path);
            // rows[i] is compared with recent[i], so the rows keep the recent list's order. If the
            // full path can't be formed, no row is selected.
            for (std::size_t i = 0; shown.ok() && i < rows.size(); ++i)
                rows[i].selected = winpath::equal_components(settings.settings.recent[i].native(), shown.path.native());
        }
        return rows;
    }
    if (open == nullptr) return rows;
    const auto page = [open](std::uint32_t offset) { return page_of(*open, offset); };
    if (tab == sidebar::SidebarTab::Signets) {
        rows = sidebar::bookmark_rows(document_bookmarks(), page);
        hint = sidebar::NO_BOOKMARK;
    } else {
        const qr::read::Result<std::vector<qr::read::names::DocumentBookmark>>& stored =
            qr::read::names::bookmarks(*open->document);
        // Unreadable contents give no rows and a hint that carries the read error.
        if (!stored) {
            hint = fmt::format("Sommaire illisible : {}", stored.error().fmt());
            return rows;
        }
        rows = sidebar::contents_rows(*stored, page);
        hint = sidebar::NO_CONTENTS;
    }
    // The row holding the current position is selected only when there are pages to have a
    // position.
    if (open->page_count > 0) sidebar::select_at(rows, current_position()->offset);
    return rows;
}

void App::side_panel(ui::Context& ctx, ui::PanelLayout& panels, const view::UiPalette& palette, bool can_add,
                     const std::vector<sidebar::SidebarRow>& rows, const std::string& hint,
                     sidebar::SidebarAction& action) {
    const sidebar::SidebarTab tab = settings.settings.tab;
    const loading::OpenDocument* open = document.loaded();
    // The rename lives only while its bookmark is listed for the same file.
    if (rename && (open == nullptr || !open->key || !(*open->key == rename->key) ||
                   tab != sidebar::SidebarTab::Signets ||
                   std::none_of(rows.begin(), rows.end(), [&](const sidebar::SidebarRow& r) {
                       // The rename's bookmark is found by kind, creation time and offset.
                       return r.kind == sidebar::SidebarRow::BOOKMARK && r.created == rename->created &&
                              r.offset == rename->offset;
                   })))
        rename.reset();

    // The central panel keeps at least 320 points.
    const float most = std::clamp(ctx.input().screen_rect.width() - 320, float{config::PANEL_WIDTH_MIN},
                                  float{config::PANEL_WIDTH_MAX});
    const config::DocumentKey* key = open != nullptr && open->key ? &*open->key : nullptr;
    // The panel's width is held between PANEL_WIDTH_MIN and `most`: a 900-point screen gives a
    // `most` of 580 before clamping.
    const ui::Rect placed = panels.left(
        SIDE_PANEL, settings.settings.panel_width, {float{config::PANEL_WIDTH_MIN}, most},
        {{}, palette[view::Tone::Surface], palette[view::Tone::Border]}, [&](ui::Ui&) {
            // Spacing is zeroed so the Dummy calls set the exact gaps; the PopStyleVar below must
            // match this push.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            const float a = ImGui::GetContentRegionAvail().x;
            ImGui::Dummy(ImVec2(0, 12));
            sidebar::tab_bar(ctx, a, palette, tab, action);
            ImGui::Dummy(ImVec2(0, 8));
            // The list takes what remains above the rule and the add button, never a negative
            // height.
            const float height = std::max(0.0f, ImGui::GetContentRegionAvail().y - BELOW_LIST);
            const std::string area = "##side-" + std::string(tab_key(tab));
            ImGui::BeginChild(area.c_str(), ImVec2(a, height), false);
            sidebar::row_list(ctx, rows, hint, palette, ImGui::GetContentRegionAvail().x, tab, rename, key,
                               side_row_heights, action);
            ImGui::EndChild();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // A one-point rule across the panel's width, in the border tone.
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + a, at.y + 1),
                                                      view::im_colour(palette[view::Tone::Border]));
            ImGui::Dummy(ImVec2(0, 13));
            sidebar::add_bookmark_button(ctx, palette, a, can_add, shortcut_text(Command::AddBookmark), action);
            ImGui::PopStyleVar();
        });
    // The width the panel really got is passed, so a width the person dragged can be kept.
    keep_panel_width(ctx, placed.width(), most);
}

// Below a `most` of 519.5 the window is narrow. A panel at the limit is marked squeezed and its
// width is not stored, while a width of at least 199.5 under the limit is stored. Once the window
// is wide again, a squeezed panel gets the stored width back. For example, with `most` at 400, a
// width of 400 is squeezed and not stored, and a width of 300 is stored.
void App::keep_panel_width(ui::Context& ctx, float width, float most) {
    bool store = false;
    if (most < 519.5f) {
        // A window too narrow for the panel presses it: that width is not the person's choice.
        panel_squeezed = width >= most - 0.5f;
        store = width >= 199.5f && width < most - 0.5f;
    } else if (panel_squeezed) {
        ctx.set_panel_width(SIDE_PANEL, settings.settings.panel_width);
        panel_squeezed = false;
    } else {
        store = width >= 199.5f;
    }
    if (!store) return;
    // The width is rounded and held to the range of a 16-bit value; a save is scheduled only when
    // it changes.
    const auto kept = static_cast<std::uint16_t>(std::clamp(std::lround(width), 0L, 65535L));
    if (kept == settings.settings.panel_width) return;
    settings.settings.panel_width = kept;
    schedule_settings_save();
}

bool App::side_panel_shown(bool content_only) const {
    return settings.settings.panel && fullscreen == FullScreen::Off && !content_only;
}

void App::recent_probe_step(ui::Context& ctx, bool panel_shown) {
    // Recent files are probed only while the recent tab is on screen.
    probes.step(settings.settings.recent, panel_shown && settings.settings.tab == sidebar::SidebarTab::Recents,
                settings.now(), ctx.repaint_handle());
}

void App::show_side_tab(sidebar::SidebarTab tab) {
    // Choosing a tab also shows the panel.
    settings.settings.panel = true;
    settings.settings.tab = tab;
    schedule_settings_save();
}

// Carries out the one action the panel recorded this frame, after every panel is drawn, then asks
// for a repaint. An empty action returns before that repaint.
void App::sidebar_step(ui::Context& ctx, const sidebar::SidebarAction& action) {
    if (std::holds_alternative<std::monostate>(action)) return;
    const sidebar::SidebarTab tab = settings.settings.tab;
    const loading::OpenDocument* open = document.loaded();
    if (const auto* change = std::get_if<sidebar::ChangeTab>(&action)) {
        settings.settings.tab = change->tab;
        schedule_settings_save();
    } else if (const auto* activate = std::get_if<sidebar::Activate>(&action)) {
        if (tab == sidebar::SidebarTab::Recents) {
            open_recent(ctx, activate->index);
        } else if (open != nullptr) {
            std::string hint;
            // The rows are built again here, and the index is checked against them before use.
            const std::vector<sidebar::SidebarRow> rows = side_rows(hint);
            // A row gone since the click, or an entry without target, leads nowhere.
            if (activate->index < rows.size() && rows[activate->index].resolved)
                jump_to(ctx, {open->path, rows[activate->index].offset}, true, std::nullopt);
        }
    } else if (const auto* renamed = std::get_if<sidebar::Rename>(&action)) {
        for (config::DocEntry& e : settings.settings.documents) {
            // Only the first entry that matches the key is searched: the break below ends the loop
            // whether or not a bookmark matched.
            if (!e.belongs_to({renamed->key.path.native(), renamed->key.size, renamed->key.time})) continue;
            for (config::Bookmark& b : e.bookmarks) {
                // The bookmark is matched by its creation time and offset. Its label is replaced
                // and the document's key is marked changed for the save.
                if (b.created != renamed->created || b.offset != renamed->offset) continue;
                b.label = renamed->label;
                settings.changed_documents.insert(renamed->key);
                schedule_settings_save();
                break;
            }
            break;
        }
    } else if (const auto* removed = std::get_if<sidebar::Remove>(&action)) {
        if (tab == sidebar::SidebarTab::Recents) {
            std::vector<std::filesystem::path>& recent = settings.settings.recent;
            // An index past the list's end is ignored.
            if (removed->index < recent.size()) {
                recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(removed->index));
                schedule_settings_save();
            }
        } else if (tab == sidebar::SidebarTab::Signets) {
            remove_document_bookmark(removed->index);
        }
    } else if (std::holds_alternative<sidebar::AddBookmark>(action)) {
        // A bookmark is added only when the document has pages.
        if (open != nullptr && open->page_count > 0) add_bookmark_here();
    }
    ctx.request_repaint();
}

}  // namespace app
