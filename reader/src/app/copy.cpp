// Copying text to the clipboard.
#include "app/app.h"

#include "app/format_size.h"
#include "export/export.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/unicode.h"

#include <fmt/format.h>

namespace app {

namespace {

std::string unreadable_page(const loading::OpenDocument& open, const qr::read::FormatError& error) {
    return fmt::format("[page {} illisible : {}]\n", open.current_page + 1, error.fmt());
}

}  // namespace

void App::copy_text(ui::Context& ctx, std::string_view label, std::string text, std::chrono::nanoseconds started) {
    sys::log(fmt::format("copy {}: {} bytes in {} ms", label, text.size(), sys::elapsed_ms(started)));
    if (sys::is_blank(text)) {
        notice = "rien à copier";
        return;
    }
    notice = fmt::format("texte {} copié ({})", label, format_size(text.size()));
    ctx.copy_text(std::move(text));
}

void App::copy_screen(ui::Context& ctx) {
    const std::chrono::nanoseconds started = sys::monotonic_now();
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    pageview::PageView& view = open->current_view();
    const pageview::ReadyView* ready = view.ready();
    if (ready == nullptr) {
        copy_text(ctx, "de l’écran", unreadable_page(*open, *view.failed()), started);
        return;
    }
    const auto& elements = ready->page.elements;
    if (const pageview::SelectionRange sel = pageview::SelectionRange::of(ready->selection); sel.present) {
        copy_text(ctx, "de la sélection", export_::range_text(elements, sel.start, sel.end, open->encoding()),
                  started);
        return;
    }
    // What the last frame painted; before any frame, the whole page.
    std::string text;
    auto [first, end] = ready->visible_elements;
    if (ready->frame_count == 0) {
        first = 0;
        end = elements.size();
    }
    if (first < end && end <= elements.size())
        for (std::size_t i = first; i < end; ++i) export_::element_text(text, elements[i]);
    copy_text(ctx, "de l’écran", std::move(text), started);
}

void App::copy_page(ui::Context& ctx) {
    const std::chrono::nanoseconds started = sys::monotonic_now();
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    // A page that failed to decode gets another try.
    std::erase_if(open->pages.entries, [&](const pageview::PageCache::Entry& e) {
        return e.page == open->current_page && e.view->failed() != nullptr;
    });
    pageview::PageView& view = open->current_view();
    std::string text;
    if (const pageview::ReadyView* ready = view.ready()) {
        for (const auto& element : ready->page.elements) export_::element_text(text, element);
    } else {
        text = unreadable_page(*open, *view.failed());
    }
    copy_text(ctx, "de la page", std::move(text), started);
}

}  // namespace app
