// Heights of view items before they are laid out, so the page view can size its scroll area:
// paragraphs from their byte counts and an average character width, tables from estimated cell
// heights spread over their rows. No text is laid out.
#pragma once

#include "config/text_size.h"
#include "layout/items.h"
#include "read/page.h"

#include <cstdint>
#include <vector>

namespace layout {

// The estimated height in pixels of `item` of `elements` laid out at `width` and table nesting
// `depth`; `text_px` is the view's pixel size of 12 points. 0 for an item that names no element
// of its kind.
float estimate_height(const std::vector<qr::read::page::Element>& elements, const ViewItem& item, float text_px,
                      config::TextSize scale, float width, std::uint64_t depth);

}  // namespace layout
