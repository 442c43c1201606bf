// Every movement that puts a text offset on screen: within the shown document, to another
// document through an opening, and the navigation commands; with the reading offset they
// start from.
#include "app/app.h"

#include "layout/links.h"
#include "nav/paths.h"
#include "pageview/page_cache.h"
#include "sys/log.h"
#include "sys/paths.h"

#include <fmt/format.h>

#include <algorithm>

namespace app {

namespace {

// The cached view of page `p`, never decoding it.
const pageview::PageView* cached_view(const loading::OpenDocument& open, std::uint32_t p) {
    for (const pageview::PageCache::Entry& e : open.pages.entries)
        if (e.page == p) return e.view.get();
    return nullptr;
}

bool pixel_kind(const pageview::ScrollAnchor& a) {
    return a.kind == pageview::ScrollAnchor::PixelOffset || a.kind == pageview::ScrollAnchor::ExactOffset;
}

}  // namespace

std::optional<nav::Position> App::current_position() const {
    const loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return std::nullopt;
    const std::uint32_t p = open->current_page;
    const pageview::PageView* view = cached_view(*open, p);
    const pageview::ReadyView* ready = view != nullptr ? view->ready() : nullptr;
    if (ready == nullptr) return nav::Position{open->path, open->page_start(p)};
    const pageview::ScrollAnchor& pending = ready->pending_anchor;
    if (pending.kind == pageview::ScrollAnchor::TextOffset) return nav::Position{open->path, pending.value};
    // A view scrolled to its very top reads from the page's start, whatever item sits there.
    const pageview::ScrollAnchor& anchor = pending.none() ? ready->last_anchor : pending;
    if (pixel_kind(anchor) && anchor.number() <= 0) return nav::Position{open->path, open->page_start(p)};
    return nav::Position{open->path, ready->top_position.value_or(open->page_start(p))};
}

void App::go_to_position(ui::Context& ctx, std::optional<nav::Position> previous,
                         std::unique_ptr<loading::OpenDocument> opened, std::uint32_t offset, bool record) {
    if (opened) {
        sys::log(fmt::format("opened {} by a jump", sys::shown_path(opened->path)));
        install_document(ctx, std::move(opened));
    }
    loading::OpenDocument* open = document.loaded();
    if (record && previous && open != nullptr)
        history.record(*previous, !nav::same_path(previous->path, open->path));
    if (open != nullptr && open->page_count > 0) {
        const std::uint32_t page = std::min(open->document->page_of_offset(offset), open->page_count - 1);
        open->current_page = page;
        pageview::PageView& view = pageview::decode_page_cached(open->pages, open->document, page);
        // A page that cannot be decoded shows its error and has nothing to scroll to.
        if (pageview::ReadyView* ready = view.ready()) ready->set_anchor(pageview::ScrollAnchor::text(offset));
    }
    ctx.request_repaint();
}

void App::jump_to(ui::Context& ctx, const nav::Position& target, bool record, std::optional<nav::History> saved) {
    std::optional<nav::Position> current = current_position();
    const loading::OpenDocument* open = document.loaded();
    if (open != nullptr && nav::same_path(open->path, target.path)) {
        go_to_position(ctx, std::move(current), nullptr, target.offset, record);
        return;
    }
    // The shown document stays until the other one is read.
    start_loading(ctx, target.path, 0, LoadPurpose::History{std::move(current), std::move(saved), target.offset, record});
}

void App::finish_jump(ui::Context& ctx, const std::filesystem::path& path, loading::LoadResult result,
                      LoadPurpose::History jump) {
    if (const auto* error = std::get_if<loading::LoadError>(&result)) {
        if (jump.saved) history = std::move(*jump.saved);
        notice = fmt::format("impossible d’ouvrir {} : {}", sys::shown_path(path), error->fmt());
        return;
    }
    // Where the reader is now: another movement may have happened while the file was read.
    std::optional<nav::Position> from = current_position();
    if (!from) from = std::move(jump.previous);
    go_to_position(ctx, std::move(from), std::move(std::get<std::unique_ptr<loading::OpenDocument>>(result)),
                   jump.target_offset, jump.record);
}

void App::navigate(ui::Context& ctx, Move move) {
    const std::optional<nav::Position> current = current_position();
    if (!current) return;
    loading::OpenDocument& open = *document.loaded();
    std::optional<std::uint32_t> target;
    switch (move) {
        case Move::Back:
        case Move::Forward: {
            // A step given up restores the history it carried, before this one is copied.
            cancel_opening();
            nav::History saved = history;
            std::vector<nav::HistoryEntry>& from = move == Move::Back ? history.back : history.forward;
            std::vector<nav::HistoryEntry>& to = move == Move::Back ? history.forward : history.back;
            if (from.empty()) return;
            nav::HistoryEntry entry = std::move(from.back());
            from.pop_back();
            nav::push_bounded(to, nav::make_entry(*current, entry.other_document != 0), history.same_document_limit,
                              history.other_document_limit);
            jump_to(ctx, entry.position, false, std::move(saved));
            return;
        }
        case Move::Home: target = layout::home_page_offset(*open.document); break;
        case Move::PreviousPage:
            if (open.current_page == 0) return;
            target = open.page_start(open.current_page - 1);
            break;
        case Move::NextPage: {
            if (open.current_page + 1 >= open.page_count) return;
            const auto range = open.document->page_range(open.current_page + 1);
            target = range ? range->first : 0;
            break;
        }
        case Move::GoTo: goto_dialog = GoToDialog{}; return;
    }
    jump_to(ctx, nav::Position{current->path, *target}, true, std::nullopt);
}

}  // namespace app
