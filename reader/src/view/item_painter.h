// Paints one laid-out item at its screen place: block fills, background and frame, list marker,
// text with its simulated bold and underlines, inline images with their borders, tables with their
// cells, and the highlights of search hits and of the selection. Only the texture cache keeps
// anything from one call to the next. Main thread, once per visible item per frame.
#pragma once

#include "images/texture_cache.h"
#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "read/doc.h"
#include "ui/context.h"
#include "ui/painter.h"
#include "view/highlights.h"

namespace view {

// Where an item's images come from: the open document and its texture cache.
struct ItemImages {
    const qr::read::doc::Document& document;
    images::TextureCache& cache;
};

// Paints `item` with its top-left corner at `position`. `dot_origin` is the page area's left edge,
// which fixes the dot pattern of link underlines. Image boxes and table cells outside the painter's
// clip are skipped before any image is decoded.
void paint_item(ui::Context& ctx, const ui::Painter& painter, gfx::Pos2 position, const layout::LaidOutItem& item,
                const layout::PageStyle& style, const ItemImages& images, const Highlights& marks, float dot_origin);

}  // namespace view
