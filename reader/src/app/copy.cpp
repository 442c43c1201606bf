// Copying text to the clipboard.
#include "app/app.h"

#include "app/format_size.h"
#include "export/export.h"
#include "read/page.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/unicode.h"

#include <fmt/format.h>

namespace app {

namespace {

// Appends the text of each element in page order.
void all_text(std::string& out, std::span<const qr::read::page::Element> elements) {
    for (const auto& element : elements) export_::element_text(out, element);
}

// The page's text, or the line saying why it cannot be read. The failed view stays in the
// cache as it is: the page is decoded once more on its own.
std::string text_of_unreadable(const loading::OpenDocument& open) {
    // Rebuilds the page directly from the document. On failure it gives one line with a page
    // number counted from 1; for example, index 4 shows as page 5.
    auto built = qr::read::page::build_page(open.document, open.current_page);
    if (!built) return fmt::format("[page {} illisible : {}]\n", open.current_page + 1, built.error().fmt());
    std::string text;
    all_text(text, built->elements);
    return text;
}

}  // namespace

void App::copy_text(ui::Context& ctx, std::string_view label, std::string text, std::chrono::nanoseconds started) {
    // The copy is logged before the blank check, so a copy with nothing to put on the clipboard
    // still logs its size and time.
    sys::log(fmt::format("copy {}: {} bytes in {} ms", label, text.size(), sys::elapsed_ms(started)));
    // Blank text leaves the clipboard as it was and only sets the notice.
    if (sys::is_blank(text)) {
        notice = "rien à copier";
        return;
    }
    notice = fmt::format("texte {} copié ({})", label, format_size(text.size()));
    ctx.copy_text(std::move(text));
}

bool App::copy_selection(ui::Context& ctx, std::chrono::nanoseconds started) {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr) return false;
    // Only a page already in the cache can hold a selection: nothing is decoded for it.
    const pageview::ReadyView* ready = open->current_ready();
    if (ready == nullptr) return false;
    const pageview::SelectionRange sel = pageview::SelectionRange::of(ready->selection);
    if (!sel.present) return false;
    std::string text = export_::range_text(ready->page, sel.start, sel.end, open->encoding());
    // Empty range text counts as no selection, so the caller falls back to the ordinary copy
    // commands.
    if (text.empty()) return false;
    copy_text(ctx, "de la sélection", std::move(text), started);
    return true;
}

void App::copy_screen(ui::Context& ctx, std::chrono::nanoseconds started) {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    const pageview::ReadyView* ready = open->current_view().ready();
    // A page without a ready view is rebuilt from the document, or it yields the line explaining
    // why it is unreadable.
    if (ready == nullptr) {
        copy_text(ctx, "de l’écran", text_of_unreadable(*open), started);
        return;
    }
    const auto& elements = ready->page.elements;
    std::string text;
    // A frame count of 0 copies the whole page. Otherwise only the visible element range is
    // copied, and only when it is not empty and lies within the elements. Any other case leaves
    // the text empty, which produces "rien à copier".
    if (ready->frame_count == 0) {
        all_text(text, elements);
    } else if (auto [first, end] = ready->visible_elements; first < end && end <= elements.size()) {
        all_text(text, std::span(elements).subspan(first, end - first));
    }
    copy_text(ctx, "de l’écran", std::move(text), started);
}

void App::copy_page(ui::Context& ctx, std::chrono::nanoseconds started) {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    std::string text;
    if (const pageview::ReadyView* ready = open->current_view().ready())
        all_text(text, ready->page.elements);
    else
        text = text_of_unreadable(*open);
    copy_text(ctx, "de la page", std::move(text), started);
}

}  // namespace app
