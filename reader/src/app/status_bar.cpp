#include "app/status_bar.h"

#include "ui/ui.h"
#include "view/widgets.h"

namespace app {

void renderer_label(ui::Context& ctx, const view::UiPalette& palette, std::string_view renderer_text) {
    ui::Ui ui(ctx);
    const text::GalleyPtr label = view::label_galley(ctx, "Rendu GPU", 12, palette[view::Tone::SecondaryText]);
    const auto [rect, response] = ui.allocate_exact_size(label->size(), ui::Id::from("renderer-label"), ui::Sense::hover());
    ui.painter().galley(rect.min, label, palette[view::Tone::SecondaryText]);
    if (response.hovered && !renderer_text.empty()) ui::show_tooltip(ctx, renderer_text);
}

}  // namespace app
