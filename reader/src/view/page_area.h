// The reading area's page: the open document's current page in its scroll area, or one of four
// messages (the opening failed, no document, no pages, an undecodable page). Each frame it keeps
// the page's search hits current, throws away laid-out items whose look changed, places the scroll
// position, lays out within the frame's budget, paints, asks for frames while work remains and logs
// slow frames; what the user asked for in the page goes back to the caller.
#pragma once

#include "layout/page_style.h"
#include "loading/loading.h"
#include "pageview/page_view.h"
#include "pageview/search_view.h"
#include "text/fonts.h"
#include "ui/ui.h"
#include "view/page_menu.h"
#include "view/palette.h"

#include <cstdint>
#include <optional>
#include <span>

namespace view {

// Frames slower than this are logged.
inline constexpr long long SLOW_FRAME_MS = 50;

// The character that reserves an inline image's room, and its advance in em per point.
struct ImageCarrier {
    char32_t character = U'\u2003';
    float em = 1.0f;
};

// The em space when its advance (points, at 100 points) is usable, else the space, else the em
// space at 1.0.
ImageCarrier choose_carrier(float em_space_advance, float space_advance);
// Measured in the family "quorvin-sans"; logged.
ImageCarrier measure_image_carrier(const text::Fonts& fonts);

// Gathers the hits that start on the page again when the search moved on since the last time.
void refresh_hits(pageview::ReadyView& view, const pageview::SearchView& search);

// What the toolkit tells of its text state this frame.
struct FrameSignals {
    std::uint64_t pass = 0;  // the toolkit's frame number
    float pixels_per_point = 1;
    float atlas_fill = 0;    // drops only when the glyph atlas was emptied
};

// Whether items laid out earlier no longer look as this frame would lay them out.
bool items_stale(const pageview::ReadyView& view, const layout::PageStyle& style, float width,
                 const FrameSignals& frame);

void show_open_error(ui::Ui& ui, const UiPalette& palette, std::string_view error, std::string_view path);
void show_no_pages(ui::Ui& ui, const UiPalette& palette);
void show_page_error(ui::Ui& ui, const UiPalette& palette, std::uint32_t page, std::string_view error);
void show_no_document(ui::Ui& ui, const UiPalette& palette);

// What the user asked for in the page this frame.
struct PageActions {
    std::optional<std::uint64_t> link;  // link clicked
    PageMenuAction menu;
};

// The current page of `open` (or the message that stands for it) painted with `style`; the
// search's hits come from `search`.
PageActions page_area(ui::Ui& ui, const UiPalette& palette, loading::OpenDocument& open,
                      const layout::PageStyle& style, const pageview::SearchView& search);

}  // namespace view
