// The side panel in the frame: its rows built from the window's state, the panel drawn at the
// left, and the one action it recorded carried out once every panel is drawn.
#include "app/app.h"
#include "app/format_size.h"
#include "sidebar/rows.h"
#include "ui/panel.h"
#include "view/palette.h"
#include "view/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace app {

namespace {

const ui::Id SIDE_PANEL = ui::Id::from("side-panel");
constexpr float BELOW_LIST = 65;  // points under the list: its rule and the add button

constexpr std::string_view tab_key(sidebar::SidebarTab tab) {
    switch (tab) {
        case sidebar::SidebarTab::Signets: return "signets";
        case sidebar::SidebarTab::Sommaire: return "sommaire";
        case sidebar::SidebarTab::Recents: return "recents";
    }
    return "signets";
}

}  // namespace

void App::side_panel(ui::Context& ctx, ui::PanelLayout& panels, const view::UiPalette& palette, bool can_add,
                     sidebar::SidebarAction& action) {
    const sidebar::SidebarTab tab = settings.settings.tab;
    const loading::OpenDocument* open = document.loaded();
    std::vector<sidebar::SidebarRow> rows;
    std::string_view hint = sidebar::NO_DOCUMENT;
    if (tab == sidebar::SidebarTab::Recents) {
        rows = sidebar::recent_rows(
            settings.settings.recent, [](const std::filesystem::path&) { return std::optional<sidebar::ProbeOutcome>(); },
            format_size);
        hint = sidebar::NO_RECENT;
        if (open != nullptr) {
            std::error_code ec;
            const std::filesystem::path shown = std::filesystem::absolute(open->path, ec);
            for (std::size_t i = 0; !ec && i < rows.size(); ++i)
                rows[i].selected = settings.settings.recent[i] == shown;
        }
    } else if (open != nullptr && tab == sidebar::SidebarTab::Signets) {
        rows = sidebar::bookmark_rows(document_bookmarks(), [&](std::uint32_t offset) {
            return open->document->page_of_offset(offset) + 1;
        });
        hint = sidebar::NO_BOOKMARK;
        if (open->page_count > 0) sidebar::select_at(rows, current_position()->offset);
    } else if (open != nullptr) {
        hint = "Ce document n’a pas de sommaire";
    }
    // The rename lives only while its bookmark is listed for the same file.
    if (rename && (open == nullptr || !open->key || !(*open->key == rename->key) ||
                   tab != sidebar::SidebarTab::Signets ||
                   std::none_of(rows.begin(), rows.end(), [&](const sidebar::SidebarRow& r) {
                       return r.created == rename->created && r.offset == rename->offset;
                   })))
        rename.reset();

    const float width = std::clamp<float>(settings.settings.panel_width, config::PANEL_WIDTH_MIN,
                                          config::PANEL_WIDTH_MAX);
    const config::DocumentKey* key = open != nullptr && open->key ? &*open->key : nullptr;
    panels.left(SIDE_PANEL, width, {{}, palette[view::Tone::Surface], palette[view::Tone::Border]}, [&](ui::Ui&) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const float a = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(0, 12));
        sidebar::tab_bar(ctx, a, palette, tab, action);
        ImGui::Dummy(ImVec2(0, 8));
        const float height = std::max(0.0f, ImGui::GetContentRegionAvail().y - BELOW_LIST);
        const std::string area = "##side-" + std::string(tab_key(tab));
        ImGui::BeginChild(area.c_str(), ImVec2(a, height), false);
        sidebar::row_list(ctx, rows, hint, palette, ImGui::GetContentRegionAvail().x, tab, rename, key, action);
        ImGui::EndChild();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + a, at.y + 1),
                                                  view::im_colour(palette[view::Tone::Border]));
        ImGui::Dummy(ImVec2(0, 13));
        sidebar::add_bookmark_button(ctx, palette, a, can_add, shortcut_text(Command::AddBookmark), action);
        ImGui::PopStyleVar();
    });
}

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
        } else if (open != nullptr && tab == sidebar::SidebarTab::Signets) {
            const std::vector<config::Bookmark>& marks = document_bookmarks();
            if (activate->index < marks.size()) jump_to(ctx, {open->path, marks[activate->index].offset}, true, std::nullopt);
        }
    } else if (const auto* renamed = std::get_if<sidebar::Rename>(&action)) {
        for (config::DocEntry& e : settings.settings.documents) {
            if (!e.belongs_to({renamed->key.path.native(), renamed->key.size, renamed->key.time})) continue;
            for (config::Bookmark& b : e.bookmarks) {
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
            if (removed->index < recent.size()) {
                recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(removed->index));
                schedule_settings_save();
            }
        } else if (tab == sidebar::SidebarTab::Signets) {
            remove_document_bookmark(removed->index);
        }
    } else if (std::holds_alternative<sidebar::AddBookmark>(action)) {
        if (open != nullptr && open->page_count > 0) add_bookmark_here();
    }
    ctx.request_repaint();
}

}  // namespace app
