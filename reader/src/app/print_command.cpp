// "Imprimer la page…": the current page through the print dialog, while the frame waits.
#include "app/app.h"

#include "print/print_page.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "view/page_area.h"

namespace app {

void App::print_current_page(ui::Context& ctx) {
    if (image_carrier == layout::PageStyle::NO_CARRIER) {
        const view::ImageCarrier c = view::measure_image_carrier(*ctx.text().fonts);
        image_carrier = c.character;
        carrier_em = c.em;
    }
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    const pageview::ReadyView* ready = open->current_view().ready();
    if (ready == nullptr) return;
    print::PageToPrint page;
    page.document = open->document;
    page.elements = &ready->page.elements;
    page.style = print::print_style(image_carrier, carrier_em, font_setup, settings.text_size, open->charset());
    const auto started = sys::monotonic_now();
    page.title = open->title;
    print::PrintSetup setup;
    setup.wait = [&ctx](std::chrono::milliseconds longest) { ctx.modal_wait(longest); };
    // A dialog owned by a window in the background would pull it forward.
    if (ctx.viewport().focused.value_or(false)) setup.owner = ctx.viewport().x11_window;
    const print::PrintOutcome outcome = print::print_page(page, ctx.text(), setup);
    sys::log(print::log_text(open->current_page + 1, page.title, ready->page.elements.size(), outcome,
                             sys::elapsed_ms(started)));
    notice = print::outcome_notice(outcome);
}

}  // namespace app
