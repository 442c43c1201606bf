// Copying text to the clipboard.
#include "app/app.h"

#include "app/format_size.h"
#include "main/log.h"
#include "sys/clock.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

namespace app {

namespace {

namespace page = qr::read::page;

// The plain text of elements, one line feed after each. The page view's text export
// takes its place with the page view.
void append_text(const std::vector<page::Element>& elements, std::string& out) {
    for (const page::Element& e : elements) {
        if (e.is_container()) {
            append_text(e.container->caption, out);
            for (const auto& cell : e.container->cells) append_text(cell, out);
            continue;
        }
        for (const page::Run& run : e.runs) {
            if (const auto* t = std::get_if<page::TextRun>(&run)) {
                out += t->text;
            } else if (std::holds_alternative<page::ImageRun>(run)) {
                out += "[image]";
            } else {
                out += '\n';
            }
        }
        out += '\n';
    }
}

bool blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (!sys::is_white_space(sys::utf8::next(text, pos))) return false;
    return true;
}

}  // namespace

void App::copy_text(ui::Context& ctx, std::string_view label, std::string text, std::chrono::nanoseconds started) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(sys::monotonic_now() - started);
    main_::log(fmt::format("copy {}: {} bytes in {} ms", label, text.size(), std::max<std::int64_t>(elapsed.count(), 0)));
    if (blank(text)) {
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
    open->decode_current_page();
    // No page view yet: nothing has been painted, so the screen is the whole page.
    std::string text;
    const auto& decoded = open->page->page;
    if (decoded) {
        append_text(decoded->elements, text);
    } else {
        text = fmt::format("[page {} illisible : {}]\n", open->current_page + 1, decoded.error().fmt());
    }
    copy_text(ctx, "de l’écran", std::move(text), started);
}

}  // namespace app
