#include "view/page_painting.h"

#include "images/item_rects.h"
#include "layout_ui/hover_link.h"
#include "pageview/selection.h"
#include "ui/scroll_area.h"
#include "view/item_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace view {

namespace {

// Touch mode lives with the toolkit's context, so it holds across pages.
const ui::Id TOUCH_MODE = ui::Id::from("page-view-touch-mode");

bool touch_mode(ui::Context& ctx) {
    const auto v = ctx.data().get<bool>(TOUCH_MODE.value());
    return v != nullptr && *v;
}

void update_touch_mode(ui::Context& ctx) {
    const bool was = touch_mode(ctx);
    const bool now = next_touch_mode(was, ctx.input().events, ctx.input().pointer.any_touch);
    if (now != was) ctx.data().write([&](auto& m) { m.insert(TOUCH_MODE.value(), std::make_shared<bool>(now)); });
}

pageview::LinkRect screen_rect(const layout::LinkArea& a) { return {{{a.min_x, a.min_y}, {a.max_x, a.max_y}}, a.link}; }

// What painting one item needs besides its place.
struct ItemPaint {
    ui::Context& ctx;
    const PagePaintArgs& args;
    const Highlights& marks;
    float dot_origin;
};

// Paints the item at `origin` and makes its link areas live in `ui`; the clicked link, if any.
std::optional<std::uint16_t> paint_in(ui::Ui& ui, const ItemPaint& p, const layout::LaidOutItem& item,
                                      gfx::Pos2 origin, ui::Id links_seed,
                                      std::vector<pageview::LinkRect>& link_rects) {
    paint_item(p.ctx, ui.painter(), origin, item, p.args.style, ItemImages{p.args.document, p.args.textures}, p.marks,
               p.dot_origin);
    std::vector<layout::LinkArea> areas;
    images::collect_link_rects(origin, item, areas);
    for (const layout::LinkArea& a : areas) link_rects.push_back(screen_rect(a));
    return layout_ui::hover_link(ui, links_seed, areas, p.args.view.page, p.args.document);
}

// A wide item in a strip as wide as the layout, scrolled sideways by its own bar below it (or,
// in touch mode, by dragging it). The origin it was painted at comes back for the hit tests.
gfx::Pos2 paint_nested_item(ui::Ui& ui, const ItemPaint& p, const layout::LaidOutItem& item, gfx::Pos2 at,
                            float full_width, ui::Id strip_id, std::size_t index, bool touch,
                            std::optional<std::uint16_t>& clicked, std::vector<pageview::LinkRect>& link_rects) {
    ui::Context& ctx = p.ctx;
    const float view_width = p.args.pass.width;
    const gfx::Rect strip = gfx::Rect::from_min_size(at, {view_width, item.height});
    // The bar has a band of its own, so a press on the item's bottom rows still selects.
    const gfx::Rect track{{strip.min.x, strip.max.y}, {strip.max.x, strip.max.y + pageview::WIDE_BAR_HEIGHT}};
    const ui::Rect whole = gfx::Rect{strip.min, track.max}.intersect(ui.clip_rect());
    ui::Context::ScrollState& s = ctx.scroll_state(strip_id);
    const float max_offset = std::max(0.0f, full_width - view_width);
    float offset = std::clamp(s.offset.x + s.pending.x, 0.0f, max_offset);
    s.pending = {};

    const ui::Rect clip = strip.intersect(ui.clip_rect());
    if (touch) {
        const ui::Response drag = ui.interact(whole, strip_id.with("drag"), ui::Sense::drags());
        if (drag.dragged) offset = std::clamp(offset - ctx.input().pointer.delta.x, 0.0f, max_offset);
    }
    const gfx::Pos2 origin{at.x - offset, at.y};
    {
        // The item at full width, clipped to the strip; its links on top of the page's interactions.
        const ui::ClipScope strip_clip(clip);
        clicked = paint_in(ui, p, item, origin, strip_id.with("links").with(std::uint64_t{index}), link_rects);
    }

    // The bar: drag the thumb or click the track.
    if (max_offset > 0) {
        const float thumb_w = std::max(24.0f, view_width * view_width / full_width);
        const float span = view_width - thumb_w;
        const ui::Response bar = ui.interact(track.intersect(ui.clip_rect()), strip_id.with("bar"),
                                             ui::Sense::click_and_drag());
        if ((bar.dragged || bar.primary_clicked()) && bar.interact_pointer_pos && span > 0) {
            const float t = std::clamp((bar.interact_pointer_pos->x - thumb_w / 2 - track.min.x) / span, 0.0f, 1.0f);
            offset = t * max_offset;
            ctx.request_repaint();
        }
        const float thumb_x = track.min.x + (max_offset > 0 ? span * offset / max_offset : 0);
        const gfx::Rect thumb{{thumb_x, track.min.y + 2}, {thumb_x + thumb_w, track.max.y - 2}};
        ui.painter().rect_filled(thumb, gfx::CornerRadius::same(3), ui::scroll_thumb_colour(bar.hovered));
        // The wheel across the strip moves it sideways.
        const ui::InputState& in = ctx.input();
        if (in.pointer.pos && whole.contains(*in.pointer.pos)) {
            const float wheel = in.raw_scroll_delta().x;
            if (wheel != 0) offset = std::clamp(offset - wheel, 0.0f, max_offset);
        }
    }
    s.offset.x = offset;
    return {at.x - offset, at.y};
}

// An item's height as laid out, against what the height table held for it.
struct Measured {
    float height;
    float old;
    bool was_estimate;
};

// Puts item i's laid-out height in the table, marking it known.
Measured record_height(pageview::ItemHeights& table, std::size_t i, float h) {
    const Measured m{h, table.heights[i], !table.known[i]};
    if (!(h == m.old)) {
        table.heights[i] = h;
        table.dirty = true;
    }
    if (m.was_estimate) {
        table.known[i] = true;
        --table.estimated;
    }
    return m;
}

// The first visible item's bottom stays put on screen when its estimate turns out wrong: its
// top moves by the difference and the scroll offset follows next frame. Returns its top.
float keep_bottom_in_place(pageview::ReadyView& view, const Measured& m, float top, float visible_top) {
    const float c = m.height - m.old;
    if (m.was_estimate && visible_top > top && c != 0 && !std::isnan(c)) {
        top -= c;
        view.scroll_correction += c;
    }
    return top;
}

// What the visible items leave for the hit tests and the pieces' trimming.
struct VisibleItems {
    std::vector<pageview::PaintedItem> painted;  // only when collected
    std::size_t first = 0;
    std::optional<std::size_t> last;
};

// Lays out and paints the items between content heights y0 and y1 (below the top margin),
// measuring them as they come; link areas, visible elements and reading position go to the view.
VisibleItems paint_visible_items(ui::Ui& ui, PagePaintArgs& a, const ItemPaint& item_paint, gfx::Pos2 content_origin,
                                 float y0, float y1, bool touch, bool collect) {
    pageview::ReadyView& view = a.view;
    pageview::ItemHeights& table = a.heights;
    const std::uint32_t page_number = view.page.page_index;
    const ui::Id links_id = a.scroll_area.with("content").with("links");
    const std::size_t n = table.heights.size();
    std::size_t i = n == 0 ? 0 : pageview::item_at(table, std::max(y0, 0.0f));
    float top = table.tops.empty() ? 0.0f : table.tops[std::min(i, table.tops.size() - 1)];
    VisibleItems out;
    out.first = i;
    view.first_item = 0;
    view.end_item = static_cast<std::uint32_t>(std::min(view.items.size(), n));
    view.top_item.reset();
    for (bool first = true; i < view.items.size() && i < n && top < y1; ++i, first = false) {
        const layout::ViewItem& item = view.items[i];
        if (first) view.visible_elements.first = item.element;
        view.visible_elements.second = item.element + 1;

        const pageview::LaidOutItemPtr laid = pageview::laid_out_item(a.pass, i);
        const Measured m = record_height(table, i, pageview::shown_height(*laid, a.pass.width));
        if (m.was_estimate) ++a.measured;
        if (first) {
            top = keep_bottom_in_place(view, m, top, y0);
            view.top_position = pageview::top_position(*laid, view.page.elements, item, y0 - top, a.style.charset_kind);
            view.top_item = static_cast<std::uint32_t>(i);
        }

        const gfx::Pos2 at{content_origin.x + a.left_margin, content_origin.y + a.top_margin + top};
        gfx::Pos2 origin = at;
        std::optional<std::uint16_t> link_clicked;
        if (const std::optional<float> full = pageview::wide_width(*laid, a.pass.width)) {
            const ui::Id strip = wide_item_area(a.scroll_area, page_number, i);
            origin = paint_nested_item(ui, item_paint, *laid, at, *full, strip, i, touch, link_clicked,
                                       view.link_rects);
        } else {
            link_clicked = paint_in(ui, item_paint, *laid, at, links_id.with(std::uint64_t{i}), view.link_rects);
        }
        if (link_clicked) a.link_action = *link_clicked;
        if (collect) out.painted.push_back({origin, at.y, at.y + m.height, laid});
        ++a.painted;
        out.last = i;
        top += m.height;
    }
    return out;
}

}  // namespace

bool next_touch_mode(bool was, std::span<const ui::Event> events, bool touch_active) {
    bool pointer_input = false;
    for (const ui::Event& e : events) {
        if (std::holds_alternative<ui::ev::Touch>(e)) return true;
        if (std::holds_alternative<ui::ev::PointerMoved>(e) || std::holds_alternative<ui::ev::PointerButton>(e) ||
            std::holds_alternative<ui::ev::MouseWheel>(e))
            pointer_input = true;
    }
    if (!pointer_input && was) return true;
    return touch_active;
}

pageview::ContextMenuState menu_after_click(std::optional<std::uint32_t> p, pageview::SelectionRange selection) {
    pageview::ContextMenuState m;
    if (!p) return m;  // no position: no menu
    if (selection.present && selection.start <= *p && *p <= selection.end)
        return {pageview::ContextMenuState::INSIDE_SELECTION, selection.start, selection.end, selection.start};
    m.kind = pageview::ContextMenuState::OUTSIDE_SELECTION;
    m.position = *p;
    return m;
}

ui::Id wide_item_area(ui::Id page_area, std::uint32_t page, std::size_t item) {
    return page_area.with("wide").with(std::uint64_t{page}).with(std::uint64_t{item});
}

void trim_pieces(pageview::ItemMap& pieces, std::size_t first, std::size_t last) {
    if (pieces.size() <= MAX_PIECE_ITEMS) return;
    std::erase_if(pieces, [&](const auto& e) { return e.first < first || e.first > last; });
}

void paint_page_view(ui::Ui& ui, PagePaintArgs& a, gfx::Pos2 content_origin, float visible_top,
                     float visible_bottom) {
    ui::Context& ctx = ui.ctx();
    pageview::ReadyView& view = a.view;
    pageview::ItemHeights& table = a.heights;
    const gfx::Rect clip = ui.clip_rect();
    const std::uint32_t page_number = view.page.page_index;
    const ui::Id content_id = a.scroll_area.with("content");

    // The page's background over what is visible.
    ui.painter().rect_filled(clip, {}, a.style.background());

    // Touch mode; the page's interactions. In touch mode a drag pans instead of selecting.
    update_touch_mode(ctx);
    const bool touch = touch_mode(ctx);
    const ui::Id select_id = content_id.with("select").with(std::uint64_t{page_number});
    const ui::Id menu_id = content_id.with("menu").with(std::uint64_t{page_number});
    const ui::Response select = ui.interact(clip, select_id, touch ? ui::Sense::clicks() : ui::Sense::click_and_drag());
    if (select.hovered) ctx.set_cursor_icon(ui::CursorIcon::Text);
    const bool secondary_click = select.secondary_clicked();
    const bool clicked = select.primary_clicked();

    // Touch panning moves the whole page while the page, and nothing else, holds the press.
    const ui::InputState& input = ctx.input();
    if (touch && input.pointer.down[0] && ui.is_active(select_id) && input.pointer.delta.y != 0)
        ui::scroll_by(ctx, a.scroll_area, {0, -input.pointer.delta.y}, true);

    // Painted items are kept only when a hit test will need them.
    const bool collect = ((select.drag_started || select.dragged) && input.pointer.down[0]) ||
                         (clicked && select.double_clicked) || secondary_click;

    // The visible items.
    const std::optional<layout::TextRange> selected =
        a.selection_range.present ? std::optional(layout::TextRange{a.selection_range.start, a.selection_range.end})
                                  : std::nullopt;
    const Highlights marks{a.hits, a.current_hit, selected};
    const ItemPaint item_paint{ctx, a, marks, content_origin.x};
    const VisibleItems shown = paint_visible_items(ui, a, item_paint, content_origin, visible_top - a.top_margin,
                                                   visible_bottom - a.top_margin, touch, collect);
    const std::vector<pageview::PaintedItem>& painted = shown.painted;

    // A long page keeps only the pieces in view once it holds many.
    if (shown.last) trim_pieces(view.piece_items, shown.first, *shown.last);

    // Selection.
    pageview::SelectInput in;
    in.clicked = clicked;
    in.double_clicked = select.double_clicked;
    in.drag_started = select.drag_started;
    in.dragged = select.dragged;
    in.press_origin = input.pointer.press_origin;
    in.pointer = select.interact_pointer_pos ? select.interact_pointer_pos : input.pointer.pos;
    in.visible_top = clip.min.y;
    in.visible_bottom = clip.max.y;
    const pageview::SelectOutcome sel = pageview::update_selection(view.selection, in, painted);
    if (sel.scroll_by != 0) ui::scroll_by(ctx, a.scroll_area, {0, -sel.scroll_by}, false);
    if (sel.changed || sel.scroll_by != 0) ctx.request_repaint();

    // The context menu acts on the last secondary click that found text.
    if (secondary_click) {
        const std::optional<gfx::Pos2> at = select.interact_pointer_pos ? select.interact_pointer_pos : input.pointer.pos;
        const std::optional<std::uint32_t> p = at ? pageview::position_at_point(painted, at->x, at->y) : std::nullopt;
        view.menu = menu_after_click(p, a.selection_range);
        if (view.menu.kind != pageview::ContextMenuState::NO_POSITION) ui::open_popup(menu_id);
    }
    if (view.menu.kind != pageview::ContextMenuState::NO_POSITION)
        ui::show_popup(menu_id,
                       [&] { page_context_menu(ctx, a.menu_action, view.menu.position, view.menu, a.selection_range); });

    // Totals: the whole page's extent, for the scroll area.
    table.update_tops();
    view.heights_complete = table.estimated == 0;
    a.content_height = a.top_margin + table.total();
    ui.set_min_content_height(a.content_height);
    view.viewport_height = visible_bottom - visible_top;
    view.max_scroll = std::max(a.content_height - view.viewport_height, 0.0f);
}

}  // namespace view
