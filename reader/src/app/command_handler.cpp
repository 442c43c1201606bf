// The one place where a Command takes effect, and the snapshot of the window its enabled
// rule reads.
#include "app/app.h"

#include "sys/clock.h"

#include <algorithm>

namespace app {

// A content height that is zero, negative or NaN gives 0, because the negated test also catches
// NaN.
float page_progress(const PageScroll& s) {
    if (!(s.content_height > 0)) return 0;
    // Estimating needs four things: the view is past the top, not all item heights are measured,
    // the offset is more than half a point short of the bottom, and the item range is not empty.
    const bool estimating = s.offset > 0 && !s.heights_measured && s.offset < s.content_height - 0.5f &&
                            s.first_item < s.end_item;
    if (estimating) {
        // A missing top item, or one before first_item, counts as 0 items above. Example: first
        // 10, end 30, top 15 gives 5 / 20 × 100 = 25.
        const std::size_t above = s.top_item && *s.top_item >= s.first_item ? *s.top_item - s.first_item : 0;
        return std::min(100.0f, static_cast<float>(above) / static_cast<float>(s.end_item - s.first_item) * 100.0f);
    }
    // Measured case example: an offset of 300 in a content height of 1200 gives 25, clamped to the
    // range 0 to 100.
    return std::clamp(s.offset / s.content_height * 100.0f, 0.0f, 100.0f);
}

// Selection and progress are filled only when the current page's view is ready; otherwise they
// keep their defaults, false and 0.
CommandState App::command_state() const {
    CommandState s;
    const loading::OpenDocument* open = document.loaded();
    if (open != nullptr) {
        s.current_page = open->current_page;
        s.page_count = open->page_count;
        if (const pageview::ReadyView* ready = open->current_ready()) {
            s.selection = pageview::SelectionRange::of(ready->selection).present;
            // The content height is the largest scroll plus the viewport height, so an offset of
            // max_scroll reads as the bottom.
            s.page_progress = page_progress({.offset = ready->scroll_offset,
                                             .content_height = ready->max_scroll + ready->viewport_height,
                                             .heights_measured = ready->heights_complete,
                                             .first_item = ready->first_item,
                                             .end_item = ready->end_item,
                                             .top_item = ready->top_item});
        }
    }
    s.text_size = settings.text_size;
    s.document_loaded = open != nullptr;
    // can_close reads whether the document slot is empty rather than loaded, so a failed opening
    // can also be closed.
    s.can_close = !document.empty();
    s.history_back = history.can_go_back();
    s.history_forward = history.can_go_forward();
    s.dark = settings.dark;
    s.search_text = !search.bar.query.empty();
    return s;
}

void App::run_command(ui::Context& ctx, Command command) {
    const std::chrono::nanoseconds started = sys::monotonic_now();
    // A selection is copied even where the enabled rule would turn the command away.
    if (command == Command::CopyScreen && copy_selection(ctx, started)) {
        ctx.request_repaint();
        return;
    }
    // The rule is checked again with a fresh snapshot, because the queued command may have been
    // accepted against an older state.
    if (!command_enabled(command, command_state())) return;
    switch (command) {
        case Command::Open: open_file_dialog(ctx); break;
        case Command::Close: close_document(ctx); break;
        case Command::Find:
            // The search box is hidden in full-screen reading.
            if (fullscreen != FullScreen::Off) toggle_fullscreen(ctx);
            search.bar.focus_request = true;
            break;
        case Command::FindNext: start_search(ctx, false); break;
        case Command::FindPrevious: start_search(ctx, true); break;
        case Command::DocumentInfo: info_request = static_cast<std::uint8_t>(config::InfoKind::Document); break;
        case Command::Shortcuts: info_request = static_cast<std::uint8_t>(config::InfoKind::Shortcuts); break;
        case Command::About: info_request = static_cast<std::uint8_t>(config::InfoKind::About); break;
        case Command::Quit: ctx.send_viewport_cmd(ui::vc::Close{}); break;
        case Command::CopyScreen: copy_screen(ctx, started); break;
        case Command::CopyPage: copy_page(ctx, started); break;
        case Command::PrintPage: print_current_page(ctx); break;
        case Command::AddBookmark: add_bookmark_here(); break;
        case Command::FullScreen: toggle_fullscreen(ctx); break;
        case Command::LargerText: {
            config::TextSize size = settings.text_size;
            // A lower step means larger text, and the range is 0 to 7. Example: step 3 becomes 2,
            // and step 0 stays 0.
            if (size.step > 0) --size.step;
            set_text_size(size);
            break;
        }
        case Command::SmallerText: {
            config::TextSize size = settings.text_size;
            if (size.step < 7) ++size.step;
            set_text_size(size);
            break;
        }
        case Command::NormalSize: set_text_size(config::TextSize{}); break;
        case Command::Theme: toggle_theme(ctx); break;
        case Command::Back: navigate(ctx, Move::Back); break;
        case Command::Forward: navigate(ctx, Move::Forward); break;
        case Command::Home: navigate(ctx, Move::Home); break;
        case Command::PreviousPage: navigate(ctx, Move::PreviousPage); break;
        case Command::NextPage: navigate(ctx, Move::NextPage); break;
        case Command::GoTo: navigate(ctx, Move::GoTo); break;
        case Command::Options: open_options(); break;
        case Command::Associate: set_file_association(true); break;
        case Command::Dissociate: set_file_association(false); break;
        case Command::ManageBookmarks: show_side_tab(sidebar::SidebarTab::Signets); break;
        case Command::DocumentBookmarks: show_side_tab(sidebar::SidebarTab::Sommaire); break;
        case Command::SidePanel:
            // The panel setting is flipped in place and saved later through the scheduled save.
            settings.settings.panel = !settings.settings.panel;
            schedule_settings_save();
            break;
        // Never enabled.
        case Command::NewWindow:
        case Command::Guide: break;
    }
    // A repaint is requested only for commands that passed the rule; a disabled command returns
    // before this.
    ctx.request_repaint();
}

}  // namespace app
