// The link areas of a laid-out page made live: they react to the pointer with a pointing hand
// and a tooltip that says where the link leads, and a click chooses the link. The only page
// layout code that touches the toolkit's UI.
#pragma once

#include "layout/link_area.h"
#include "read/doc.h"
#include "read/page.h"
#include "ui/id.h"
#include "ui/ui.h"

#include <cstdint>
#include <optional>
#include <span>

namespace layout_ui {

// Registers each area (clipped to the region, skipped when nothing of it is visible) under an
// identifier made of `seed` and its position in the list. Answers the link index of the area
// clicked with the primary button in this frame; a later area wins over an earlier one.
std::optional<std::uint16_t> hover_link(ui::Ui& ui, ui::Id seed, std::span<const layout::LinkArea> areas,
                                        const qr::read::page::Page& page, const qr::read::doc::Document& doc);

}  // namespace layout_ui
