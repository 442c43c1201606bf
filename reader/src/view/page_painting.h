// Painting the visible part of a page inside its scroll area, and what the pointer does there:
// selecting text, following links, panning by touch and the page's context menu. Items are laid
// out as they come into view, their measured heights corrected in the height table; items wider
// than the view scroll sideways in a strip of their own.
#pragma once

#include "images/texture_cache.h"
#include "layout/page_style.h"
#include "layout/range_rects.h"
#include "pageview/heights.h"
#include "pageview/page_view.h"
#include "read/doc.h"
#include "ui/input.h"
#include "ui/ui.h"
#include "view/page_menu.h"

#include <cstdint>
#include <optional>
#include <span>

namespace view {

// More paragraph pieces than this are trimmed to those painted in the frame.
inline constexpr std::size_t MAX_PIECE_ITEMS = 256;

// What the central panel hands the painting each frame; the view's fields are read and written
// in place (link areas, visible elements, reading position, scroll correction, selection, menu,
// totals).
struct PagePaintArgs {
    const layout::PageStyle& style;
    float left_margin = 4;
    float top_margin = 0;
    pageview::ReadyView& view;
    pageview::ItemHeights& heights;
    pageview::LayoutPass& pass;  // the item maps, the layout width, the miss counters
    pageview::SelectionRange selection_range;
    std::span<const layout::TextRange> hits;
    std::optional<layout::TextRange> current_hit;
    const qr::read::doc::Document& document;
    images::TextureCache& textures;
    ui::Id scroll_area;  // the page's scroll area, for panning and drag scrolling

    // Out.
    std::uint64_t painted = 0;                   // items painted
    std::uint64_t measured = 0;                  // items whose height stopped being an estimate
    std::optional<std::uint64_t> link_action{};  // link clicked
    PageMenuAction menu_action{};
    float content_height = 0;
};

// The page view's body: paints the items between `visible_top` and `visible_bottom` (content
// coordinates) of the content whose top-left corner is at `content_origin` on screen.
void paint_page_view(ui::Ui& ui, PagePaintArgs& args, gfx::Pos2 content_origin, float visible_top,
                     float visible_bottom);

// Touch mode after this frame's events: on with a touch event, kept through frames without
// pointer input, else on exactly while a touch is still down.
bool next_touch_mode(bool was, std::span<const ui::Event> events, bool touch_active);

// The record of a secondary click that found text position `p` (none: no position).
pageview::ContextMenuState menu_after_click(std::optional<std::uint32_t> p, pageview::SelectionRange selection);

// The horizontal strip of wide item `item` of page `page` shown in the page area `page_area`.
ui::Id wide_item_area(ui::Id page_area, std::uint32_t page, std::size_t item);

// Drops the pieces outside the painted item range [first, last] once more than MAX_PIECE_ITEMS
// are kept.
void trim_pieces(pageview::ItemMap& pieces, std::size_t first, std::size_t last);

}  // namespace view
