// Copying text to the clipboard.
#include "app/app.h"

#include "app/format_size.h"
#include "export/export.h"
#include "main/log.h"
#include "sys/clock.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

namespace app {

namespace {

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

void App::copy_screen(ui::Context& ctx) { copy_current_page(ctx, "de l’écran"); }

void App::copy_page(ui::Context& ctx) { copy_current_page(ctx, "de la page"); }

void App::copy_current_page(ui::Context& ctx, std::string_view label) {
    const std::chrono::nanoseconds started = sys::monotonic_now();
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    open->decode_current_page();
    // No page view yet: nothing has been painted, so the screen is the whole page.
    std::string text;
    const auto& decoded = open->page->page;
    if (decoded) {
        for (const auto& element : decoded->elements) export_::element_text(text, element);
    } else {
        text = fmt::format("[page {} illisible : {}]\n", open->current_page + 1, decoded.error().fmt());
    }
    copy_text(ctx, label, std::move(text), started);
}

}  // namespace app
