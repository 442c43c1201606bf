// The view state of the open document's pages: the decoded pages kept around the one shown, and
// for each the records the page view carries from one frame to the next — its view items, the
// laid-out items, the item height tables, the scroll anchors, the selection and the search hits.
// Plain data: the operations on it live beside it (page_cache.h, heights.h, anchor.h,
// selection.h). Headless, main thread only once the document reaches the window.
//
// [SECTION] small records
// [SECTION] item heights
// [SECTION] page views and the page cache
#pragma once

#include "config/text_size.h"
#include "gfx/gfx.h"
#include "layout/items.h"
#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "layout/range_rects.h"
#include "read/error.h"
#include "read/page.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace pageview {

// ---------------------------------------------------------------------------
// [SECTION] small records
// ---------------------------------------------------------------------------

// Time each frame may spend on layout that can wait (background measuring, pixel anchors).
inline constexpr std::chrono::nanoseconds LAYOUT_BUDGET{12'000'000};
// Height tables kept per page, one per geometry seen.
inline constexpr std::size_t MAX_HEIGHT_TABLES = 4;
// Pages with more items keep their estimates until items are painted or anchored.
inline constexpr std::size_t BACKGROUND_MEASURE_MAX_ITEMS = 512;
// Frames the geometry must hold before the page is measured in the background.
inline constexpr std::uint32_t SETTLE_FRAMES = 4;
// Frames a pixel anchor that ran out of time is tried again.
inline constexpr std::uint32_t ANCHOR_RETRIES = 3;
// Frames a reached anchor is applied again when the geometry changes.
inline constexpr std::uint32_t ANCHOR_KEEP_FRAMES = 4;

// A request to bring a place of the page into view: a kind and a 32-bit value, a pixel offset or
// fraction (f32 bits) or a document text offset.
struct ScrollAnchor {
    enum Kind : std::uint32_t {
        PixelOffset = 0,  // pixels, after the items covering the view there are measured
        ExactOffset = 1,  // pixels, as given; never recorded
        TextOffset = 2,   // the line holding a document text offset at the top
        Fraction = 3,     // of the page's scroll range, 0..1; 1 or more is the end
        None = 0xFFFFFFFF,
    };

    Kind kind = None;
    std::uint32_t value = 0;

    static ScrollAnchor pixels(Kind kind, float offset) { return {kind, std::bit_cast<std::uint32_t>(offset)}; }
    static ScrollAnchor text(std::uint32_t offset) { return {TextOffset, offset}; }
    static ScrollAnchor fraction(float f) { return {Fraction, std::bit_cast<std::uint32_t>(f)}; }

    bool none() const { return kind == None; }
    // The value of a PixelOffset, ExactOffset or Fraction.
    float number() const { return std::bit_cast<float>(value); }

    friend bool operator==(const ScrollAnchor&, const ScrollAnchor&) = default;
};

// The last secondary click on the page, for the page context menu.
struct ContextMenuState {
    static constexpr std::uint32_t OUTSIDE_SELECTION = 0, INSIDE_SELECTION = 1, NO_POSITION = 2;
    std::uint32_t kind = NO_POSITION;
    std::uint32_t start = 0, end = 0;  // the selection, for INSIDE_SELECTION
    std::uint32_t position = 0;        // what the menu acts on
    friend bool operator==(const ContextMenuState&, const ContextMenuState&) = default;
};

// The page's text selection; anchor and focus in either order.
struct Selection {
    bool active = false;
    std::uint32_t anchor = 0;  // where it began
    std::uint32_t focus = 0;   // where it ends now
    friend bool operator==(const Selection&, const Selection&) = default;
};

// A selection ordered for highlighting and the menu: present only when active and not empty.
struct SelectionRange {
    bool present = false;
    std::uint32_t start = 0, end = 0;

    static SelectionRange of(const Selection& s) {
        if (!s.active || s.anchor == s.focus) return {};
        return {true, std::min(s.anchor, s.focus), std::max(s.anchor, s.focus)};
    }
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

// Document text offsets [start, end): a search hit; the painter takes the same record.
using TextRange = layout::TextRange;

// The search state a page's hits were gathered for.
struct HitsKey {
    std::uint64_t generation = 0;
    std::uint64_t found = 0;                     // hits found so far
    std::optional<std::uint32_t> current_start;  // start of the current hit
    friend bool operator==(const HitsKey&, const HitsKey&) = default;
};

// A link area of an item painted in the current frame, screen coordinates.
struct LinkRect {
    gfx::Rect rect;
    std::uint64_t link = 0;  // index into the page's links
    friend bool operator==(const LinkRect&, const LinkRect&) = default;
};

using LaidOutItemPtr = std::shared_ptr<const layout::LaidOutItem>;

// An item as painted in a frame: what hit tests look at.
struct PaintedItem {
    gfx::Pos2 origin;        // where the item's top-left corner was painted, screen coordinates
    float top = 0;           // screen y of its top
    float bottom = 0;        // screen y of its bottom
    LaidOutItemPtr item;
};

// ---------------------------------------------------------------------------
// [SECTION] item heights
// ---------------------------------------------------------------------------

// The geometry a height table belongs to.
struct HeightKey {
    std::uint32_t width = 0;  // layout width, whole pixels
    std::uint32_t size = 0;   // base font pixel size × 4
    config::TextSize text_size;

    // Both rounded half away from zero and clamped to u32; negative or NaN give 0.
    static HeightKey of(float width, float font_px, config::TextSize text_size);
    friend bool operator==(const HeightKey&, const HeightKey&) = default;
};

struct HeightKeyHash {
    std::size_t operator()(const HeightKey& k) const noexcept {
        const std::uint64_t ts = (std::uint64_t{k.text_size.absolute} << 16) |
                                 (std::uint64_t{k.text_size.step} << 8) | k.text_size.magnification;
        return std::hash<std::uint64_t>{}((std::uint64_t{k.width} << 32 | k.size) ^ (ts * 0x9E3779B97F4A7C15ull));
    }
};

// A frame's geometry: the height key and the height the page's scroll area has.
struct Geometry {
    HeightKey key;
    float viewport_height = 0;  // pixels

    // Same keys, viewport heights at most half a pixel apart.
    bool same_as(const Geometry& o) const;
};

// The heights of one page's items at one geometry: estimates until measured, with prefix sums.
struct ItemHeights {
    std::vector<float> heights;  // pixels, one per item
    std::vector<bool> known;     // measured, one per item
    std::vector<float> tops;     // tops[0] = 0, tops[i + 1] = tops[i] + heights[i]; the last is the page height
    std::size_t estimated = 0;   // entries of `known` still false
    bool dirty = false;          // `tops` no longer matches `heights`

    // Rebuilds `tops` when dirty, summing in item order in single precision.
    void update_tops();
    // The page height: the last top, 0 without tops.
    float total() const { return tops.empty() ? 0.0f : tops.back(); }
};

// ---------------------------------------------------------------------------
// [SECTION] page views and the page cache
// ---------------------------------------------------------------------------

// Laid-out items by item index.
using ItemMap = std::unordered_map<std::size_t, LaidOutItemPtr>;

// A page that decoded: everything the page view keeps from one frame to the next.
struct ReadyView {
    std::optional<std::uint64_t> last_pass;         // toolkit pass of the last frame that used the view
    qr::read::page::Page page;
    std::vector<layout::ViewItem> items;
    std::vector<LinkRect> link_rects;               // of the items painted in the current frame
    std::vector<TextRange> hits;                    // search hits starting on the page, in document order
    std::optional<HitsKey> hits_key;                // none: never gathered
    std::optional<TextRange> current_hit;
    std::optional<std::uint32_t> top_position;      // text position at the top of the view
    ContextMenuState menu;
    ScrollAnchor pending_anchor;                    // to reach in the next frame
    ScrollAnchor last_anchor;                       // the last reached, applied again on a geometry change ...
    Geometry anchor_geometry;                       // ... away from this one
    layout::PageStyle style;                        // the item maps were laid out with; carrier unset: never
    float layout_width = 0;                         // pixels, of the item maps
    float layout_scale = 0;                         // pixels per point then
    std::chrono::nanoseconds layout_budget = LAYOUT_BUDGET;
    std::optional<Geometry> geometry;               // of the current frame
    std::unordered_map<HeightKey, ItemHeights, HeightKeyHash> height_tables;  // at most MAX_HEIGHT_TABLES
    ItemMap whole_items;                            // items that are whole elements
    ItemMap piece_items;                            // items that are pieces of a paragraph
    std::pair<std::uint64_t, std::uint64_t> visible_elements{0, 0};  // [first, last + 1) painted last frame
    std::uint32_t first_item = 0, end_item = 0;     // the items the view lays out, [first, end)
    std::optional<std::uint32_t> top_item;          // the item at the view's top edge last frame
    Selection selection;
    float scroll_offset = 0;                        // pixels, after the last frame
    float scroll_correction = 0;                    // height change above the view top not yet scrolled by
    std::uint32_t anchor_retries = 0;
    std::uint32_t anchor_age = 0;                   // frames since last_anchor was recorded
    std::uint32_t stable_frames = 0;                // frames since the geometry changed; saturating
    float max_scroll = 0;                           // pixels, last frame
    float viewport_height = 0;                      // pixels, last frame
    float atlas_fill = 0;                           // the glyph atlas's fill ratio when last used
    std::uint32_t frame_count = 0;                  // frames that showed the view
    bool heights_complete = false;                  // no estimate left after the last frame

    explicit ReadyView(qr::read::page::Page decoded);

    // Every setter of an anchor goes through here: it is reached in the next frame showing the page.
    void set_anchor(ScrollAnchor anchor);
    // Where a keyboard scroll starts: the offset still to be reached, else the one shown last.
    float key_scroll_origin() const;
    // A keyboard scroll to `offset` (pixels), reached when the page is next painted. The place the
    // view was anchored to and a height correction not yet applied are both given up.
    void request_scroll(float offset);
};

// A page that failed to decode: only why.
struct FailedView {
    qr::read::FormatError error;
};

struct PageView {
    explicit PageView(qr::read::FormatError error) : state(std::in_place_type<FailedView>, FailedView{error}) {}
    explicit PageView(qr::read::page::Page page) : state(std::in_place_type<ReadyView>, std::move(page)) {}

    std::variant<FailedView, ReadyView> state;

    ReadyView* ready() { return std::get_if<ReadyView>(&state); }
    const ReadyView* ready() const { return std::get_if<ReadyView>(&state); }
    const qr::read::FormatError* failed() const {
        const auto* f = std::get_if<FailedView>(&state);
        return f != nullptr ? &f->error : nullptr;
    }
};

// The open document's decoded pages: the page last asked for and at most its two neighbours, in
// the order they were decoded. Views stay where they are while they are cached.
struct PageCache {
    struct Entry {
        std::uint32_t page = 0;
        std::unique_ptr<PageView> view;
    };
    std::vector<Entry> entries;
};

}  // namespace pageview
