// The small window a followed web, e-mail or telephone link opens: what a click on the
// address will do, the address itself to click, and "Terminé".
#pragma once

#include "app/addresses.h"
#include "app/dialog_buttons.h"
#include "view/palette.h"

#include <string>
#include <string_view>

namespace ui {
class Context;
}

namespace app {

struct LinkTexts {
    std::string_view title;
    std::string_view prompt;
    std::string shown;  // a mail or telephone address without its scheme
};

LinkTexts link_texts(LinkKind kind, std::string_view address);

// Draws the window for one frame and says what was chosen in it.
LinkChoice link_dialog(ui::Context& ctx, LinkKind kind, const std::string& address, const view::UiPalette& palette);

}  // namespace app
