/*
 * Draws the reading area for one frame. It measures the image carrier once and builds the frame's
 * page style from the settings, the theme and the open document's charset. It then shows the
 * failed opening's error, the no-document message or the page area, in that order of checks. After
 * the page area is painted, the link and menu actions it returned are carried out in the same
 * frame.
 */
#include "app/central_panel.h"

#include "export/export.h"
#include "layout/excerpts.h"
#include "pageview/frame_style.h"
#include "sys/utf8.h"
#include "view/page_area.h"

#include <optional>
#include <string>
#include <utility>

namespace app {

namespace {

// A followed link is handled before the menu action, so a frame that returns both does both, link
// first.
void carry_out(App& app, ui::Context& ctx, const view::PageActions& actions) {
    if (actions.link) app.follow_link(ctx, *actions.link);
    switch (actions.menu.kind) {
        case view::PageMenuAction::BOOKMARK: app.add_bookmark(actions.menu.position, std::nullopt); break;
        case view::PageMenuAction::BOOKMARK_SELECTION: {
            // The label is the selected text on one line; without the page any more, none.
            std::optional<std::string> label;
            loading::OpenDocument* open = app.document.loaded();
            // The bookmark label comes from the current page only while its view is still ready;
            // otherwise the bookmark is added with no label.
            if (const pageview::ReadyView* ready = open != nullptr ? open->current_ready() : nullptr)
                label = layout::collapse_spaces(export_::range_text(ready->page, actions.menu.start,
                                                                    actions.menu.end, open->encoding()));
            app.add_bookmark(actions.menu.position, std::move(label));
            break;
        }
        // Copying goes through run_command, whose CopyScreen path copies a present selection
        // before anything else.
        case view::PageMenuAction::COPY_SELECTION: app.run_command(ctx, Command::CopyScreen); break;
        default: break;
    }
}

}  // namespace

void central_panel(App& app, const view::UiPalette& palette, ui::Ui& ui) {
    ui::Context& ctx = ui.ctx();
    // The image carrier, once per font set.
    if (app.image_carrier == layout::PageStyle::NO_CARRIER) {
        const view::ImageCarrier c = view::measure_image_carrier(*ctx.text().fonts);
        app.image_carrier = c.character;
        app.carrier_em = c.em;
    }
    loading::OpenDocument* open = app.document.loaded();
    pageview::StyleInputs inputs;
    inputs.carrier = app.image_carrier;
    inputs.carrier_em = app.carrier_em;
    inputs.layout_key = app.font_setup;
    inputs.text_size = app.settings.text_size;
    inputs.palette = view::palette(app.settings.dark).colours;
    inputs.dark = app.settings.dark;
    if (open != nullptr) inputs.charset = open->charset();
    const layout::PageStyle style = pageview::frame_page_style(inputs);

    // The failed opening is checked first, so its error replaces the page; the path is passed
    // through the UTF-8 sanitizer before it is shown.
    if (const auto* failed = app.document.failed()) {
        view::show_open_error(ui, palette, failed->error, sys::utf8::sanitize(failed->path.native()));
        return;
    }
    if (open == nullptr) {
        view::show_no_document(ui, palette);
        return;
    }
    // page_area paints the page and returns what the user asked for in it; carry_out acts on that
    // right away.
    carry_out(app, ctx, view::page_area(ui, palette, *open, style, app.search.view()));
}

}  // namespace app
