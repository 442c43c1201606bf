/*
 * Runs the page view each frame. If the document has no pages or the page failed, it shows a
 * message. Otherwise it refreshes the page's search hits and clears the selection on a newly shown
 * page. It picks the layout width depending on whether a scroll bar is needed, and drops the
 * laid-out items when their style, width, scale, atlas or frame sequence changed. It then runs the
 * anchor step that may set a scroll target, and paints the page inside a scroll area. Afterwards
 * it records the scroll offset, asks for repaints while work remains, and logs the first and slow
 * frames. The image-carrier helpers measure which space character stands in for inline images.
 */
#include "view/page_area.h"

#include "layout/range_rects.h"
#include "pageview/anchor.h"
#include "pageview/frame_style.h"
#include "pageview/heights.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "ui/label.h"
#include "ui/scroll_area.h"
#include "view/page_painting.h"

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace view {

namespace {

constexpr float TEXT_SIZE = 14;
// Inner margins of the framed messages.
constexpr float MESSAGE_X = 48, MESSAGE_Y = 32;
// The page's items start this far in; the layout width leaves room on both sides.
constexpr float LEFT_MARGIN = 4, WIDTH_MARGIN = 8;

// The font of every message here: 14-point proportional.
text::FontId font() { return {TEXT_SIZE, text::FontFamily::proportional()}; }

void framed(ui::Ui& ui, const std::function<void(ui::Ui&, float width)>& body) {
    const ui::Rect area = ui.max_rect();
    ImGui::Indent(MESSAGE_X);
    ImGui::SetCursorScreenPos(ImVec2(area.min.x + MESSAGE_X, area.min.y + MESSAGE_Y));
    // The wrap width has a floor of 1, so a very narrow area still gets a positive width.
    body(ui, std::max(1.0f, area.width() - 2 * MESSAGE_X));
    ImGui::Unindent(MESSAGE_X);
}

// A character as a debug rendering writes it: printable ASCII as is, others escaped.
std::string quoted(char32_t c) {
    if (c > 0x20 && c < 0x7F && c != U'\'' && c != U'\\') return fmt::format("'{}'", static_cast<char>(c));
    if (c == U' ') return "' '";
    return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
}

}  // namespace

ImageCarrier choose_carrier(float em_space_advance, float space_advance) {
    // The em space is tried first, then the plain space. The first one with a usable advance is
    // chosen; if neither has one, the default-constructed carrier is returned.
    for (const auto& [c, advance] : {std::pair{U'\u2003', em_space_advance}, std::pair{U' ', space_advance}}) {
        // The advance was measured at size 100, so dividing by 100 gives the advance per point of
        // font size. For example, an advance of 100 gives 1.0.
        const float em = advance / 100;
        // NaN and infinite advances are rejected, as is anything under 0.05 em.
        if (std::isfinite(em) && em >= 0.05f) return {c, em};
    }
    return {};
}

ImageCarrier measure_image_carrier(const text::Fonts& fonts) {
    // Glyphs are measured at size 100 to keep the ratio precise.
    const text::FontId sans{100, text::FontFamily::named("quorvin-sans")};
    const ImageCarrier carrier = choose_carrier(fonts.glyph_advance(sans, U'\u2003'), fonts.glyph_advance(sans, U' '));
    sys::log(fmt::format("image carrier: {}, {:.3f} em per point", quoted(carrier.character), carrier.em));
    return carrier;
}

void refresh_hits(pageview::ReadyView& view, const pageview::SearchView& search) {
    // An unchanged search key leaves the hits and the current hit exactly as they were.
    if (view.hits_key == search.key) return;
    view.hits.clear();
    if (search.running) {
        // The page covers the text positions from `text_start` up to, but not including,
        // `text_end`.
        const std::uint32_t from = view.page.text_start, to = view.page.text_end;
        const auto by_start = [](const pageview::TextRange& h, std::uint32_t p) { return h.start < p; };
        for (const pageview::SearchRangeHits& r : search.ranges) {
            // Search ranges that do not overlap the page are skipped.
            if (!(r.end > from && r.start < to)) continue;
            // Both binary searches assume each range's hits are sorted by start. They keep the
            // hits whose start lies in [from, to). With from 100 and to 200, hits starting at 90,
            // 150 and 200 keep only 150.
            const auto first = std::lower_bound(r.hits.begin(), r.hits.end(), from, by_start);
            const auto last = std::lower_bound(first, r.hits.end(), to, by_start);
            view.hits.insert(view.hits.end(), first, last);
        }
    }
    view.hits_key = search.key;
    view.current_hit = search.current;
}

bool items_stale(const pageview::ReadyView& view, const layout::PageStyle& style, float width,
                 const FrameSignals& frame) {
    // A missing carrier or a changed style, width or scale invalidates the layout. So does a
    // fuller atlas than now, which means the atlas was emptied since. A frame number that is
    // neither the last one nor the one after it also invalidates the layout.
    return view.style.carrier == layout::PageStyle::NO_CARRIER || !(view.style == style) ||
           view.layout_width != width || view.atlas_fill > frame.atlas_fill ||
           view.layout_scale != frame.pixels_per_point ||
           (view.last_pass && frame.pass != *view.last_pass && frame.pass != *view.last_pass + 1);
}

void show_open_error(ui::Ui& ui, const UiPalette& palette, std::string_view error, std::string_view path) {
    framed(ui, [&](ui::Ui& u, float width) {
        ui::label(u, "Impossible d’ouvrir ce document", font(), palette[Tone::Text], width);
        u.allocate_space({0, 8});
        ui::label(u, error, font(), palette[Tone::SecondaryText], width);
        u.allocate_space({0, 4});
        ui::label(u, path, font(), palette[Tone::Text], width);
    });
}

void show_no_pages(ui::Ui& ui, const UiPalette& palette) {
    framed(ui, [&](ui::Ui& u, float width) { ui::label(u, "Ce document n’a aucune page.", font(), palette[Tone::SecondaryText], width); });
}

void show_page_error(ui::Ui& ui, const UiPalette& palette, std::uint32_t page, std::string_view error) {
    framed(ui, [&](ui::Ui& u, float width) {
        ui::label(u, fmt::format("Page {} illisible : {}", page + 1, error), font(), palette[Tone::Text], width);
    });
}

void show_no_document(ui::Ui& ui, const UiPalette& palette) {
    const std::string_view text = "Ouvrez un document .pdb (Fichier ▸ Ouvrir) ou déposez-le ici.";
    const ui::Rect area = ui.max_rect();
    const text::GalleyPtr galley =
        ui.ctx().text().fonts->layout_cached(text::TextJob::simple(text, font(), palette[Tone::SecondaryText], area.width()));
    const gfx::Vec2 size = galley->size();
    // The text is centred in the area. The offset has a floor of zero, so text larger than the
    // area starts at its corner.
    ui.painter().galley({area.min.x + std::max(0.0f, (area.width() - size.x) / 2),
                         area.min.y + std::max(0.0f, (area.height() - size.y) / 2)},
                        galley, palette[Tone::SecondaryText]);
}

PageActions page_area(ui::Ui& ui, const UiPalette& palette, loading::OpenDocument& open,
                      const layout::PageStyle& style, const pageview::SearchView& search) {
    ui::Context& ctx = ui.ctx();
    if (open.page_count == 0) {
        show_no_pages(ui, palette);
        return {};
    }
    const std::uint32_t page_index = open.current_page;
    // This is compared before `last_shown_page` is updated, so it is true only on the first frame
    // of a page.
    const bool new_page = open.last_shown_page != page_index;
    open.last_shown_page = page_index;
    pageview::PageView& page_view = open.current_view();
    if (const auto* error = page_view.failed()) {
        show_page_error(ui, palette, page_index, error->fmt());
        return {};
    }
    pageview::ReadyView& view = *page_view.ready();
    // The page's search hits.
    refresh_hits(view, search);
    // A page shown anew starts without a selection.
    if (new_page) view.selection = {};

    // The frame's clock and the images' decoding budget.
    const std::chrono::nanoseconds frame_start = sys::monotonic_now();
    open.textures.begin_frame();
    // The geometry.
    const gfx::Vec2 avail = ui.available_size();
    const float viewport_height = avail.y;
    // Items are laid out in what the scroll bar leaves, so none ends under it; whether the page
    // scrolls is read from its heights at the full width (a narrower page is never shorter).
    const float full_width = std::max(avail.x - WIDTH_MARGIN, 1.0f);
    // Whether the page scrolls is decided at full width. With `avail.x` 800, the page is measured
    // at 792 wide; if it scrolls, it is laid out at 800 − `BAR_WIDTH` − 8.
    const bool scrolls = pageview::height_table(view, style, full_width).total() > viewport_height;
    const float width = scrolls ? std::max(avail.x - ui::ScrollArea::BAR_WIDTH - WIDTH_MARGIN, 1.0f) : full_width;
    // The selection to highlight.
    const pageview::SelectionRange selection = pageview::SelectionRange::of(view.selection);

    // Items laid out with another look, at another width or scale, or before the toolkit
    // emptied its glyphs, are laid out again.
    const FrameSignals signals{ctx.frame_nr(), ctx.pixels_per_point(), ctx.text().fonts->atlas_fill_ratio()};
    // Stale items in both maps are dropped, and the style, width and scale they will next be laid
    // out with are recorded.
    if (items_stale(view, style, width, signals)) {
        pageview::clear_item_map(view.whole_items);
        pageview::clear_item_map(view.piece_items);
        view.style = style;
        view.layout_width = width;
        view.layout_scale = signals.pixels_per_point;
    }
    // The atlas fill and the frame number are recorded every frame, stale or not, for the next
    // frame's check.
    view.atlas_fill = signals.atlas_fill;
    view.last_pass = signals.pass;

    // Heights, the anchor, measuring what can wait.
    pageview::ItemHeights& table = pageview::height_table(view, style, width);
    pageview::LayoutPass pass = pageview::LayoutPass::start(view, ctx.text(), style, width);
    const pageview::Geometry geometry{pageview::HeightKey::of(width, style.font_px, style.text_size), viewport_height};
    const pageview::AnchorOutcome anchor = pageview::anchor_step(view, pass, table, geometry);
    if (anchor.measure) pageview::measure_in_background(view, pass, table);

    // This frame's scroll offset.
    const ui::Id area_id = ui::Id::from("page").with(std::uint64_t{page_index});
    ui::ScrollArea area = ui::ScrollArea::vertical(area_id);
    if (anchor.target) {
        const float target = std::max(*anchor.target, 0.0f);
        // A scroll in progress would carry the view away from the target.
        const ui::Context::ScrollState& s = ctx.scroll_state(area_id);
        // The old scroll state is kept only when it is at rest, after the first frame, and with
        // the target within half a point of the last known maximum. Otherwise the state is reset
        // before the jump.
        const bool keep = s.velocity.x == 0 && s.velocity.y == 0 && view.frame_count > 0 && target <= view.max_scroll + 0.5f;
        area.reset_state(!keep).vertical_scroll_offset(target);
    } else if (view.scroll_correction != 0) {
        // A correction is applied to last frame's offset, with a floor of zero.
        area.vertical_scroll_offset(std::max(view.scroll_offset + view.scroll_correction, 0.0f));
    }
    // The correction is used up here, so it applies to one frame only.
    view.scroll_correction = 0;
    // Link rectangles are collected afresh while the page is painted.
    view.link_rects.clear();

    // The scroll area with the page.
    PagePaintArgs args{.style = style,
                       .left_margin = LEFT_MARGIN,
                       .top_margin = 0,
                       .view = view,
                       .heights = table,
                       .pass = pass,
                       .selection_range = selection,
                       .hits = view.hits,
                       .current_hit = view.current_hit,
                       .document = *open.document,
                       .textures = open.textures,
                       .scroll_area = area_id};
    // The scroll area has no edge fade, and its bar is shown only when the page scrolls at full
    // width.
    const ui::ScrollAreaOutput out = area.fade_strength(0).bar_shown(scrolls).show(ui, [&](ui::Ui& content, ui::Rect visible) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        paint_page_view(content, args, {origin.x, origin.y}, visible.min.y, visible.max.y);
    });

    // Where the area stands; the anchor reached.
    view.scroll_offset = std::clamp(out.offset.y, 0.0f, std::max(out.max_offset, 0.0f));
    pageview::anchor_record(view, anchor, geometry);

    // Frames while work remains.
    // A page found taller than its estimates takes the bar's room in the next frame.
    if (!scrolls && args.content_height > viewport_height) ctx.request_repaint();
    // Frames keep coming while an anchor is pending or a correction is queued. They also keep
    // coming while heights are still being measured, but only on pages with at most
    // `BACKGROUND_MEASURE_MAX_ITEMS` items.
    if (!view.pending_anchor.none() || view.scroll_correction != 0 ||
        (!view.heights_complete && view.items.size() <= pageview::BACKGROUND_MEASURE_MAX_ITEMS))
        ctx.request_repaint();

    // The first and the slow frames go to the log.
    ++view.frame_count;
    const std::uint64_t ms = sys::elapsed_ms(frame_start);
    // Only the first frame of a page and frames slower than `SLOW_FRAME_MS` are logged.
    if (view.frame_count == 1 || ms > SLOW_FRAME_MS)
        sys::log(fmt::format("page {}: frame {} in {} ms, {} items laid out ({} new), offset {:.0f} of {:.0f}",
                             page_index, view.frame_count, ms, args.painted, args.measured, view.scroll_offset,
                             args.content_height));

    // The link and menu actions set while the page was painted go back to the caller.
    return {args.link_action, args.menu_action};
}

}  // namespace view
