/*
 * Turns a page's link areas into live widgets for one frame. hover_link registers each visible
 * area with the UI, shows a pointing hand and a tooltip on hover, and reports the link chosen by a
 * click. tooltip builds the hover text from the page's link table and any special link with the
 * same index.
 */
#include "layout_ui/hover_link.h"

#include "layout/links.h"

#include <algorithm>
#include <string>
#include <variant>

namespace layout_ui {

namespace page = qr::read::page;

namespace {

std::string tooltip(const page::Page& p, const qr::read::doc::Document& doc, std::uint16_t link) {
    // An index past the page's link table gets a fixed unresolved-link text instead of indexing
    // out of bounds.
    if (link >= p.links.size()) return "Lien non résolu";
    const auto special = std::find_if(p.special_links.begin(), p.special_links.end(),
                                      [link](const page::SpecialLink& s) { return s.link == link; });
    // Only a special link carrying the same index passes its target; without one the status text
    // gets null.
    return layout::link_status_text(doc, p.links[link], special == p.special_links.end() ? nullptr : &special->target);
}

bool primary_button_event(const ui::InputState& input) {
    return std::any_of(input.events.begin(), input.events.end(), [](const ui::Event& e) {
        const auto* b = std::get_if<ui::ev::PointerButton>(&e);
        return b && b->button == ui::PointerButton::Primary;
    });
}

}  // namespace

std::optional<std::uint16_t> hover_link(ui::Ui& ui, ui::Id seed, std::span<const layout::LinkArea> areas,
                                        const page::Page& page, const qr::read::doc::Document& doc) {
    const gfx::Rect clip = ui.clip_rect();
    // Read once per frame: any primary pointer-button event in the input lets a click reported on
    // an area by any button count as a primary one.
    const bool primary_event = primary_button_event(ui.ctx().input());
    std::optional<std::uint16_t> chosen;
    for (std::size_t p = 0; p < areas.size(); ++p) {
        const layout::LinkArea& a = areas[p];
        const gfx::Rect rect = gfx::Rect{{a.min_x, a.min_y}, {a.max_x, a.max_y}}.intersect(clip);
        if (!rect.is_positive()) continue;
        const ui::Response r = ui.interact(rect, seed.with(std::uint64_t(p)), ui::Sense::clicks());
        const bool clicked = r.clicked[0] || r.clicked[1] || r.clicked[2];
        // Each matching area overwrites chosen, so when two areas overlap the later one in the
        // list wins.
        if (r.primary_clicked() || (clicked && primary_event)) chosen = a.link;
        if (r.hovered) {
            ui.ctx().set_cursor_icon(ui::CursorIcon::PointingHand);
            ui::show_tooltip(ui.ctx(), tooltip(page, doc, a.link));
        }
    }
    return chosen;
}

}  // namespace layout_ui
