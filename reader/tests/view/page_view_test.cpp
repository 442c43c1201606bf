// The page view in the window: the central panel's rules (image carrier, stale items, search hits,
// the frame log, anchors against the scroll area's remembered state, frames asked for a scroll
// correction) and the page painting's (touch mode, the context menu's record, piece trimming, the
// scroll correction of an estimated item, wide items scrolled sideways, an empty page), on headless
// frames with synthetic input over the crafted documents.
#include "view/page_area.h"
#include "view/page_painting.h"

#include "export/export.h"
#include "layout/excerpts.h"
#include "pageview/anchor.h"
#include "pageview/frame_style.h"
#include "pageview/heights.h"
#include "pageview/page_docs.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>

namespace {

using fixtures::AppFixture;

std::size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// ---------------------------------------------------------------------------
// Rules without a frame
// ---------------------------------------------------------------------------

TEST(TouchMode, FollowsTheLastKindOfPointer) {
    const ui::Event touch = ui::ev::Touch{1, {10, 10}, true};
    const ui::Event moved = ui::ev::PointerMoved{{10, 10}};
    const ui::Event wheel = ui::ev::MouseWheel{{0, 1}, ui::WheelUnit::Line, {}};
    const ui::Event key = ui::ev::Key{ui::Key::A, {}, true, false};
    struct Case {
        const char* what;
        bool was;
        std::vector<ui::Event> events;
        bool touch_active;
        bool want;
    };
    const Case cases[] = {
        {"a touch turns it on", false, {moved, touch}, false, true},
        {"no pointer input keeps it", true, {key}, false, true},
        {"no pointer input keeps it off", false, {}, false, false},
        {"a mouse move turns it off", true, {moved}, false, false},
        {"not while a touch is still down", true, {moved}, true, true},
        {"the wheel is a mouse", true, {wheel}, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(view::next_touch_mode(c.was, c.events, c.touch_active), c.want) << c.what;
}

TEST(ContextMenuRecord, InsideOutsideAndNoPosition) {
    const pageview::SelectionRange sel{1, 10, 20};
    struct Case {
        const char* what;
        std::optional<std::uint32_t> p;
        pageview::SelectionRange selection;
        pageview::ContextMenuState want;
    };
    const Case cases[] = {
        {"inside: the selection's start", 15, sel, {1, 10, 20, 10}},
        {"at its end still inside", 20, sel, {1, 10, 20, 10}},
        {"outside: the clicked position", 21, sel, {0, 0, 0, 21}},
        {"no selection", 15, {}, {0, 0, 0, 15}},
        {"no position (an empty page): no menu", std::nullopt, sel, {2, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(view::menu_after_click(c.p, c.selection), c.want) << c.what;
}

TEST(PieceTrimming, MoreThan256PiecesKeepOnlyThePaintedOnes) {
    const auto item = std::make_shared<const layout::LaidOutItem>();
    for (const std::size_t n : {std::size_t{256}, std::size_t{257}}) {
        pageview::ItemMap pieces;
        for (std::size_t i = 0; i < n; ++i) pieces.emplace(i, item);
        view::trim_pieces(pieces, 100, 109);
        EXPECT_EQ(pieces.size(), n == 256 ? 256u : 10u) << n;
        if (n == 257) {
            EXPECT_TRUE(pieces.contains(100) && pieces.contains(109));
        }
    }
}

TEST(ImageCarrier, FallsBackToTheSpaceThenToTheEmSpace) {
    struct Case {
        float em_space, space;
        char32_t character;
        float em;
    };
    const Case cases[] = {
        {100, 28, U'\u2003', 1.0f},
        {4.9f, 28, U' ', 0.28f},       // an em space under 0.05 em
        {4.9f, 4.9f, U'\u2003', 1.0f},  // both too narrow
        {NAN, INFINITY, U'\u2003', 1.0f},
        {5, 28, U'\u2003', 0.05f},
    };
    for (const Case& c : cases) {
        const view::ImageCarrier got = view::choose_carrier(c.em_space, c.space);
        EXPECT_EQ(got.character, c.character) << c.em_space << " " << c.space;
        EXPECT_FLOAT_EQ(got.em, c.em) << c.em_space << " " << c.space;
    }
}

// A page view decoded from a crafted document, as the central panel keeps it.
struct Page {
    std::unique_ptr<loading::OpenDocument> open;
    pageview::ReadyView* view = nullptr;
    layout::PageStyle style;

    explicit Page(const std::filesystem::path& doc = fixtures::rich_document(), bool dark = false) {
        loading::LoadProgress progress;
        loading::LoadResult r = loading::load_document(doc, 0, progress);
        open = std::move(std::get<std::unique_ptr<loading::OpenDocument>>(r));
        view = open->current_ready();
        style = style_for(dark);
    }
    layout::PageStyle style_for(bool dark) const {
        pageview::StyleInputs in;
        in.carrier = U'\u2003';
        in.carrier_em = 1;
        in.palette = view::palette(dark).colours;
        in.dark = dark;
        in.charset = open->charset();
        return pageview::frame_page_style(in);
    }
};

TEST(StaleItems, EveryRuleThatChangesTheirLook) {
    Page p;
    pageview::ReadyView& v = *p.view;
    const view::FrameSignals frame{10, 1.0f, 0.25f};
    EXPECT_TRUE(view::items_stale(v, p.style, 800, frame)) << "never laid out";
    v.style = p.style;
    v.layout_width = 800;
    v.layout_scale = 1.0f;
    v.atlas_fill = 0.25f;
    v.last_pass = 9;
    EXPECT_FALSE(view::items_stale(v, p.style, 800, frame));
    struct Case {
        const char* what;
        std::function<void(layout::PageStyle&, float&, view::FrameSignals&)> change;
        bool stale;
    };
    const Case cases[] = {
        {"the dark theme", [&](layout::PageStyle& s, float&, view::FrameSignals&) { s = p.style_for(true); }, true},
        {"colour 10 alone", [](layout::PageStyle& s, float&, view::FrameSignals&) { s.colours[10].r ^= 1; }, true},
        {"a fraction of a pixel wider", [](layout::PageStyle&, float& w, view::FrameSignals&) { w = 800.25f; }, true},
        {"the glyph atlas emptied", [](layout::PageStyle&, float&, view::FrameSignals& f) { f.atlas_fill = 0.1f; }, true},
        {"the atlas filling up", [](layout::PageStyle&, float&, view::FrameSignals& f) { f.atlas_fill = 0.5f; }, false},
        {"another scale", [](layout::PageStyle&, float&, view::FrameSignals& f) { f.pixels_per_point = 1.5f; }, true},
        {"the same pass", [](layout::PageStyle&, float&, view::FrameSignals& f) { f.pass = 9; }, false},
        {"two passes later", [](layout::PageStyle&, float&, view::FrameSignals& f) { f.pass = 11; }, true},
        {"ClearType turned off", [](layout::PageStyle& s, float&, view::FrameSignals&) { s.layout_key.cleartype_on ^= true; },
         true},
    };
    for (const Case& c : cases) {
        layout::PageStyle s = p.style;
        float w = 800;
        view::FrameSignals f = frame;
        c.change(s, w, f);
        EXPECT_EQ(view::items_stale(v, s, w, f), c.stale) << c.what;
    }
}

TEST(SearchHits, GatheredAgainWhenTheSearchMovesOn) {
    Page p;
    pageview::ReadyView& v = *p.view;
    ASSERT_GT(v.page.text_end, 60u);
    // Two ranges; the second starts inside the page and runs past it.
    const std::vector<pageview::TextRange> first = {{2, 4}, {30, 33}}, second = {{40, 42}, {50, 54}, {v.page.text_end, v.page.text_end + 3}};
    std::vector<pageview::SearchRangeHits> ranges = {{0, 35, first}, {35, v.page.text_end + 10, second}};
    pageview::SearchView search{{1, 5, std::nullopt}, true, ranges, std::nullopt};

    view::refresh_hits(v, search);
    EXPECT_EQ(v.hits, (std::vector<pageview::TextRange>{{2, 4}, {30, 33}, {40, 42}, {50, 54}})) << "only hits starting on the page";
    // The same key: nothing is gathered, even when the ranges changed underneath.
    ranges.pop_back();
    view::refresh_hits(v, search);
    EXPECT_EQ(v.hits.size(), 4u);
    // A current hit of its own re-gathers, and its outline follows.
    search.ranges = ranges;
    search.key.current_start = 30;
    search.current = pageview::TextRange{30, 33};
    view::refresh_hits(v, search);
    EXPECT_EQ(v.hits.size(), 2u);
    EXPECT_EQ(v.current_hit, (pageview::TextRange{30, 33}));
    // A new generation with no search running: no hits.
    view::refresh_hits(v, {{2, 0, std::nullopt}, false, {}, std::nullopt});
    EXPECT_TRUE(v.hits.empty());
    EXPECT_EQ(v.current_hit, std::nullopt);
}

// ---------------------------------------------------------------------------
// The painting, one frame at a time, its content scrolled to `top`
// ---------------------------------------------------------------------------

struct Painting : Page {
    uitest::Harness h{{800, 600}};
    const ui::Id area = ui::Id::from("page").with(std::uint64_t{0});
    static constexpr float WIDTH = 780;
    pageview::ContextMenuState menu_seen;

    using Page::Page;

    pageview::ItemHeights& table() { return pageview::height_table(*view, style, WIDTH); }

    // One frame painting the page from `top` down; answers the link areas it registered.
    std::vector<pageview::LinkRect> frame(float top, std::vector<ui::Event> events = {}) {
        h.frame(std::move(events), uitest::Harness::in_window([&](ui::Context& ctx) {
            ui::Ui ui(ctx);
            pageview::ItemHeights& t = table();
            pageview::LayoutPass pass = pageview::LayoutPass::start(*view, ctx.text(), style, WIDTH);
            view->link_rects.clear();
            view::PagePaintArgs args{style, 4, 0, *view, t, pass, {}, {}, std::nullopt, *open->document, open->textures,
                                     area, 0, 0, std::nullopt, {}, 0};
            view::paint_page_view(ui, args, {0, -top}, top, top + 500);
        }));
        return view->link_rects;
    }

    // The item holding the link, laid out.
    std::size_t link_item() {
        pageview::LayoutPass pass = pageview::LayoutPass::start(*view, h.ctx.text(), style, WIDTH);
        for (std::size_t i = 0; i < view->items.size(); ++i)
            if (!pageview::laid_out_item(pass, i)->link_areas.empty()) return i;
        return view->items.size();
    }

    // Item `i`'s stored height made an estimate `error` pixels off its laid-out height.
    void misestimate(std::size_t i, float error) {
        pageview::ItemHeights& t = table();
        t.heights[i] += error;
        t.known[i] = false;
        ++t.estimated;
        t.dirty = true;
        t.update_tops();
    }
};

TEST(PagePainting, AnEstimateTooLowAtTheTopMovesOnlyThatItem) {
    struct Case {
        const char* what;
        float error;        // estimate minus real height
        float into;         // how far below the item's estimated top the view starts
        float correction;   // added to the scroll correction
    };
    const Case cases[] = {
        {"30 pixels too low", -30, 5, 30},
        {"an exact estimate", 0, 5, 0},
        {"the view top on the item's top", -30, 0, 0},
    };
    for (const Case& c : cases) {
        Painting p;
        const std::size_t i = p.link_item();
        ASSERT_LT(i, p.view->items.size());
        const std::vector<pageview::LinkRect> settled = p.frame(0);
        ASSERT_FALSE(settled.empty());
        const float link_in_item = settled[0].rect.min.y - p.table().tops[i];
        const float real = p.table().heights[i];
        p.misestimate(i, c.error);
        const float top = p.table().tops[i] + c.into;
        const float estimated_bottom = p.table().tops[i + 1] - top;  // on screen
        const std::vector<pageview::LinkRect> links = p.frame(top);
        EXPECT_FLOAT_EQ(p.view->scroll_correction, c.correction) << c.what;
        ASSERT_EQ(links.size(), settled.size()) << c.what;
        // Painted `correction` above its estimated top, so that with a correction its bottom edge,
        // and every item below, stays where the estimate put it.
        const float item_top = links[0].rect.min.y - link_in_item;
        EXPECT_FLOAT_EQ(item_top, p.table().tops[i] - top - c.correction) << c.what;
        EXPECT_FLOAT_EQ(item_top + real, estimated_bottom - c.error - c.correction) << c.what;
        EXPECT_TRUE(p.view->top_position.has_value()) << c.what;
    }
}

// A page without items: only its background is painted, the content is as tall as the top
// margin, nothing scrolls, and a secondary click finds no text and opens no menu.
TEST(PagePainting, AnEmptyPagePaintsOnlyItsBackground) {
    fixtures::TempDir dir{"qr-empty-page"};
    const std::filesystem::path file = dir.path / "empty.pdb";
    {
        pageview_test::Writer w(pageview_test::utf8());
        w.put(U"One paragraph on the first page.\n");
        w.pages({w.at()});  // the second page starts at the text's end
        w.d.sections[2] = testsupport::rows(w.paragraph_starts, std::vector<std::uint32_t>(w.paragraph_starts.size(), 0));
        const auto bytes = w.d.build();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    Painting p(file);
    p.open->current_page = 1;
    p.view = p.open->current_view().ready();
    ASSERT_TRUE(p.view);
    ASSERT_TRUE(p.view->items.empty());
    p.view->max_scroll = 50;  // as a taller page would have left it

    const float TOP_MARGIN = 7;
    const auto frame = [&](std::vector<ui::Event> events, bool paint = true) {
        return p.h.frame(std::move(events), uitest::Harness::in_window([&](ui::Context& ctx) {
            if (!paint) return;
            ui::Ui ui(ctx);
            pageview::ItemHeights& t = p.table();
            pageview::LayoutPass pass = pageview::LayoutPass::start(*p.view, ctx.text(), p.style, Painting::WIDTH);
            view::PagePaintArgs args{p.style, 4, TOP_MARGIN, *p.view, t, pass, {}, {}, std::nullopt,
                                     *p.open->document, p.open->textures, p.area, 0, 0, std::nullopt, {}, 0};
            view::paint_page_view(ui, args, {0, 0}, 0, 500);
            EXPECT_EQ(args.painted, 0u);
            EXPECT_FLOAT_EQ(args.content_height, TOP_MARGIN);
            EXPECT_FALSE(args.link_action);
        }));
    };
    // Vertex colours (red, green, blue) in draw order.
    const auto colours = [](const ui::FrameOutput& out) {
        std::vector<std::uint32_t> c;
        for (int i = 0; out.draw_data && i < out.draw_data->CmdListsCount; ++i)
            for (const ImDrawVert& v : out.draw_data->CmdLists[i]->VtxBuffer) c.push_back(v.col & 0xFFFFFF);
        return c;
    };
    const std::size_t window_only = colours(frame({}, false)).size();
    const std::vector<std::uint32_t> painted = colours(frame({}));
    ASSERT_GT(painted.size(), window_only);
    const gfx::Color32 paper = p.style.background();
    const std::uint32_t want = paper.r | (paper.g << 8) | (paper.b << 16);
    for (std::size_t i = window_only; i < painted.size(); ++i)
        EXPECT_EQ(painted[i], want) << "vertex " << i << ": only the background is painted";
    EXPECT_FLOAT_EQ(p.view->max_scroll, 0);
    EXPECT_FLOAT_EQ(p.view->viewport_height, 500);
    EXPECT_TRUE(p.view->heights_complete);
    EXPECT_EQ(p.view->visible_elements, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_FALSE(p.view->top_position);
    EXPECT_TRUE(p.view->link_rects.empty());

    const ui::Pos2 at{100, 100};
    frame({uitest::move(at)});
    frame({uitest::press(at, true, ui::PointerButton::Secondary), uitest::press(at, false, ui::PointerButton::Secondary)});
    frame({});
    EXPECT_EQ(p.view->menu.kind, pageview::ContextMenuState::NO_POSITION);
    EXPECT_FALSE(p.h.ctx.access().find(ui::AccessRole::MenuItem, "Créer un signet ici"));
}

TEST(PagePainting, AWideItemScrolledSidewaysStillHitsWhereItIsPainted) {
    Painting p;
    const std::size_t i = p.link_item();
    ASSERT_LT(i, p.view->items.size());
    const std::vector<pageview::LinkRect> plain = p.frame(0);
    ASSERT_FALSE(plain.empty());

    // The same item, too wide for the view, scrolled 200 pixels to the right.
    pageview::LayoutPass pass = pageview::LayoutPass::start(*p.view, p.h.ctx.text(), p.style, Painting::WIDTH);
    auto wide = std::make_shared<layout::LaidOutItem>(*pageview::laid_out_item(pass, i));
    wide->overflows = true;
    wide->content_right = 3 * Painting::WIDTH;
    pageview::ItemMap& map = p.view->items[i].kind == layout::ViewItem::CONTAINER ? p.view->whole_items : p.view->piece_items;
    map[i] = wide;
    p.h.ctx.scroll_state(view::wide_item_area(p.area, 0, i)).offset.x = 200;
    const std::vector<pageview::LinkRect> scrolled = p.frame(0);
    ASSERT_EQ(scrolled.size(), plain.size());
    EXPECT_FLOAT_EQ(scrolled[0].rect.min.x, plain[0].rect.min.x - 200);
    EXPECT_FLOAT_EQ(scrolled[0].rect.min.y, plain[0].rect.min.y);

    // A secondary click just right of the link, in " to", acts on that text: the link ends at 54.
    const ui::Pos2 at{scrolled[0].rect.max.x + 10, (scrolled[0].rect.min.y + scrolled[0].rect.max.y) / 2};
    ASSERT_GT(at.x, 8);
    p.frame(0, {uitest::move(at)});
    p.frame(0, {uitest::press(at, true, ui::PointerButton::Secondary), uitest::press(at, false, ui::PointerButton::Secondary)});
    for (int k = 0; k < 3 && p.view->menu.kind == pageview::ContextMenuState::NO_POSITION; ++k) p.frame(0);
    ASSERT_EQ(p.view->menu.kind, pageview::ContextMenuState::OUTSIDE_SELECTION);
    EXPECT_GE(p.view->menu.position, 54u);
    EXPECT_LE(p.view->menu.position, 58u);
}

TEST(PagePainting, AWideTablesBarLiesBelowItAndItsBottomRowsStillSelect) {
    Painting p;
    pageview::LayoutPass pass = pageview::LayoutPass::start(*p.view, p.h.ctx.text(), p.style, Painting::WIDTH);
    std::size_t i = 0;
    while (i < p.view->items.size() && !pageview::laid_out_item(pass, i)->table) ++i;
    ASSERT_LT(i, p.view->items.size());
    // The table made three times as wide as the view.
    auto wide = std::make_shared<layout::LaidOutItem>(*pageview::laid_out_item(pass, i));
    auto table = std::make_shared<layout::LaidOutTable>(*wide->table);
    table->overflows = true;
    table->extent = 3 * Painting::WIDTH;
    wide->table = table;
    p.view->whole_items[i] = wide;
    p.frame(0);
    // The table's height counts the bar, and the item below starts under it.
    EXPECT_FLOAT_EQ(p.table().heights[i], wide->height + pageview::WIDE_BAR_HEIGHT);
    EXPECT_FLOAT_EQ(p.table().tops[i + 1], p.table().tops[i] + wide->height + pageview::WIDE_BAR_HEIGHT);
    const float bottom = p.table().tops[i] + wide->height;
    const ui::Id strip = view::wide_item_area(p.area, 0, i);

    // A drag from the table's bottom band selects, and leaves the strip where it was.
    p.frame(0, {uitest::move({40, bottom - 3})});
    p.frame(0, {uitest::press({40, bottom - 3}, true)});
    p.frame(0, {uitest::move({200, bottom - 3})});
    p.frame(0, {uitest::move({400, bottom - 3})});
    p.frame(0, {uitest::press({400, bottom - 3}, false)});
    EXPECT_TRUE(p.view->selection.active || pageview::SelectionRange::of(p.view->selection).present);
    EXPECT_FLOAT_EQ(p.h.ctx.scroll_state(strip).offset.x, 0);

    // A click on the band below it moves the strip.
    p.h.time += 1;
    const ui::Pos2 on_bar{600, bottom + pageview::WIDE_BAR_HEIGHT / 2};
    p.frame(0, {uitest::move(on_bar)});
    p.frame(0, {uitest::press(on_bar, true), uitest::press(on_bar, false)});
    p.frame(0);
    EXPECT_GT(p.h.ctx.scroll_state(strip).offset.x, 0);
}

TEST(PagePainting, InTouchModeADragPansAndNeverSelects) {
    Painting p(QR_LONG_DOCUMENT);
    p.h.ctx.set_scroll_animation_time(0);
    p.frame(0);
    const ui::Pos2 at{100, 200};
    p.frame(0, {ui::ev::Touch{7, at, true}, uitest::move(at)});
    p.frame(0, {uitest::press(at, true)});
    p.frame(0, {uitest::move({100, 150})});
    p.frame(0, {uitest::move({100, 120})});
    EXPECT_FLOAT_EQ(p.h.ctx.scroll_state(p.area).pending.y, 80) << "the finger's way up scrolls the page down";
    p.frame(0, {uitest::press({100, 120}, false), ui::ev::Touch{7, {100, 120}, false}});
    EXPECT_FALSE(p.view->selection.active);
    // A mouse move with no touch left ends touch mode: the same drag now selects.
    p.h.ctx.scroll_state(p.area).pending = {};
    p.frame(0, {uitest::move(at)});
    p.frame(0, {uitest::press(at, true)});
    p.frame(0, {uitest::move({300, 200})});
    p.frame(0, {uitest::move({400, 200})});
    p.frame(0, {uitest::press({400, 200}, false)});
    EXPECT_TRUE(pageview::SelectionRange::of(p.view->selection).present);
    EXPECT_FLOAT_EQ(p.h.ctx.scroll_state(p.area).pending.y, 0);
}

TEST(PagePainting, OnlyTheVisibleItemsOfALongPage) {
    Painting p(QR_LONG_DOCUMENT);
    ASSERT_EQ(p.view->items.size(), 2000u);
    p.frame(0);
    EXPECT_EQ(p.view->visible_elements.first, 0u);
    const std::uint64_t shown = p.view->visible_elements.second;
    EXPECT_GT(shown, 10u);
    EXPECT_LT(shown, 40u) << "a viewport's worth";
    EXPECT_EQ(p.view->piece_items.size() + p.view->whole_items.size(), shown);
    EXPECT_FALSE(p.view->heights_complete);
    EXPECT_GT(p.view->max_scroll, 10'000.0f) << "the whole page's estimated height";
    // Farther down: the top position is the paragraph at the view's top.
    const float top = p.table().tops[1000];
    p.frame(top);
    EXPECT_EQ(p.view->visible_elements.first, 1000u);
    ASSERT_TRUE(p.view->top_position);
    EXPECT_EQ(*p.view->top_position, pageview::item_start(p.view->page.elements, p.view->items[1000], p.style.charset_kind));
}

// ---------------------------------------------------------------------------
// The central panel in the window
// ---------------------------------------------------------------------------

struct Window : AppFixture {
    app::App& open(const std::filesystem::path& doc = fixtures::rich_document()) {
        app::App& a = make_with(doc);
        // The page starts at the window's left edge: no side panel.
        a.settings.settings.panel = false;
        for (int i = 0; i < 3; ++i) frame();
        return a;
    }
    pageview::ReadyView& page() { return *app->document.loaded()->current_ready(); }
    void click(ui::Pos2 at, ui::PointerButton b = ui::PointerButton::Primary) {
        frame({uitest::move(at)});
        frame({uitest::press(at, true, b), uitest::press(at, false, b)});
        frame();
        frame();
    }
    void drag(ui::Pos2 from, ui::Pos2 to) {
        frame({uitest::move(from)});
        frame({uitest::press(from, true)});
        frame({uitest::move({(from.x + to.x) / 2, from.y})});
        frame({uitest::move(to)});
        frame({uitest::press(to, false)});
        frame();
    }
};

TEST(CentralPanel, TheCarrierAndTheFirstFrameAreLoggedOnce) {
    fixtures::LogCapture log;
    Window w;
    w.open();
    const auto lines = log.lines();
    const std::regex carrier(R"(image carrier: ('\\u\{2003\}'|' '), [01]\.\d{3} em per point)");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, carrier); }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(count_starting(lines, "image carrier: "), 1u) << (lines.empty() ? "" : lines.front());
    EXPECT_EQ(count_starting(lines, "page 0: frame 1 in "), 1u);
    EXPECT_EQ(count_starting(lines, "page 0: frame 2 in "), 0u) << "later frames are quick";
    // After the fonts are built again the carrier is measured again.
    w.app->image_carrier = layout::PageStyle::NO_CARRIER;
    w.frame();
    EXPECT_EQ(count_starting(log.lines(), "image carrier: "), 2u);
}

TEST(CentralPanel, ALinkOverTheSelectionAreaIsFollowed) {
    fixtures::LogCapture log;
    Window w;
    w.open();
    ASSERT_EQ(w.page().link_rects.size(), 1u);
    const gfx::Rect link = w.page().link_rects[0].rect;
    w.click({(link.min.x + link.max.x) / 2, (link.min.y + link.max.y) / 2});
    const auto lines = log.lines();
    EXPECT_EQ(count_starting(lines, "link 0 of page 0: Page 2"), 1u);
    EXPECT_FALSE(w.page().selection.active);
}

TEST(CentralPanel, ADragSelectsTheMenuBookmarksItAndCopyTakesIt) {
    Window w;
    app::App& a = w.open();
    const gfx::Rect link = w.page().link_rects[0].rect;
    const float row = (link.min.y + link.max.y) / 2;
    // From the row's start to just before the link.
    w.drag({6, row}, {link.min.x - 2, row});
    const pageview::SelectionRange sel = pageview::SelectionRange::of(w.page().selection);
    ASSERT_TRUE(sel.present);
    EXPECT_LT(sel.end - sel.start, 60u);
    EXPECT_TRUE(a.command_state().selection);

    // A secondary click inside it: the menu bookmarks the selection's start, named by its text.
    w.click({(6 + link.min.x) / 2, row}, ui::PointerButton::Secondary);
    EXPECT_EQ(w.page().menu.kind, pageview::ContextMenuState::INSIDE_SELECTION);
    const auto item = w.h.ctx.access().find(ui::AccessRole::MenuItem, "Créer un signet ici");
    ASSERT_TRUE(item);
    EXPECT_TRUE(w.h.ctx.access().find(ui::AccessRole::MenuItem, "Copier la sélection"));
    w.frame({ui::ev::AccessAction{item->id}});
    w.frame();
    const auto& marks = a.settings.settings.documents.front().bookmarks;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].offset, sel.start);
    const std::string text = export_::range_text(w.page().page.elements, sel.start, sel.end, a.document.loaded()->encoding());
    EXPECT_EQ(marks[0].label, layout::collapse_spaces(text));
    EXPECT_TRUE(marks[0].label.starts_with("Plain text")) << marks[0].label;

    // Command 4 copies the selection, not the screen.
    a.run_command(w.h.ctx, app::Command::CopyScreen);
    EXPECT_TRUE(a.notice && a.notice->starts_with("texte de la sélection copié")) << a.notice.value_or("");
    // A click without moving clears it (long after the drag's press: not a double click); the
    // screen is then what was painted.
    w.h.time += 1;
    w.click({6, row});
    EXPECT_FALSE(pageview::SelectionRange::of(w.page().selection).present);
    a.run_command(w.h.ctx, app::Command::CopyScreen);
    EXPECT_TRUE(a.notice && a.notice->starts_with("texte de l’écran copié")) << a.notice.value_or("");
}

// How far right an item paints: its text's glyphs, its fills, a table's rules and cells.
float right_edge(const layout::LaidOutItem& item) {
    float right = 0;
    for (const layout::FilledRect& f : item.fills) right = std::max(right, f.rect.max.x);
    if (item.text && item.text->mesh_bounds.is_positive())
        right = std::max(right, item.text_offset.x + item.text->mesh_bounds.max.x);
    if (item.table) {
        for (const layout::TableRect& r : item.table->rules) right = std::max(right, item.text_offset.x + r.rect.max.x);
        for (const layout::LaidOutCell& c : item.table->cells)
            for (const layout::StackedItem& s : c.items)
                right = std::max(right, item.text_offset.x + c.content_box.min.x + right_edge(s.item));
    }
    return right;
}

TEST(CentralPanel, ItemsEndInsideTheWidthTheScrollBarLeaves) {
    struct Case {
        const char* what;
        std::filesystem::path doc;
        ui::Vec2 window;
        bool has_table;
    };
    const Case cases[] = {
        {"a long page", QR_LONG_DOCUMENT, {400, 700}, false},
        {"a full-width table on a page that scrolls", QR_TABLE_DOCUMENT, {700, 500}, true},
    };
    for (const Case& c : cases) {
        Window w;
        w.h.resize(c.window);
        w.open(c.doc);
        for (int k = 0; k < 3; ++k) w.frame();
        pageview::ReadyView& v = w.page();
        const ui::Context::ScrollState& area = w.h.ctx.scroll_state(ui::Id::from("page").with(std::uint64_t{0}));
        // The bar is up: the page scrolls.
        ASSERT_GT(area.content_size.y, v.viewport_height) << c.what;
        const float inner = area.content_size.x;  // the width the bar leaves
        float widest = 0, table_right = 0;
        std::size_t items = 0;
        for (const pageview::ItemMap* map : {&v.whole_items, &v.piece_items})
            for (const auto& [i, item] : *map) {
                ++items;
                const float right = 4 + right_edge(*item);
                widest = std::max(widest, right);
                if (item->table) table_right = std::max(table_right, 4 + item->text_offset.x + item->table->width);
                EXPECT_LE(right, inner + 0.5f) << c.what << ": item " << i;
            }
        ASSERT_GT(items, 0u) << c.what;
        // Rows and the table reach the room's right end: a wider layout would cross it.
        EXPECT_GT(widest, inner - 40) << c.what;
        if (c.has_table) {
            EXPECT_GT(table_right, inner - 6) << c.what;
        }
    }
}

TEST(CentralPanel, APageShownAgainStartsWithoutItsSelection) {
    Window w;
    app::App& a = w.open();
    const gfx::Rect link = w.page().link_rects[0].rect;
    const float row = (link.min.y + link.max.y) / 2;
    w.drag({6, row}, {link.min.x - 2, row});
    ASSERT_TRUE(pageview::SelectionRange::of(w.page().selection).present);
    loading::OpenDocument& open = *a.document.loaded();
    ASSERT_GT(open.page_count, 1u);
    open.current_page = 1;
    w.frame();
    open.current_page = 0;
    w.frame();
    EXPECT_FALSE(pageview::SelectionRange::of(w.page().selection).present);
    EXPECT_FALSE(a.command_state().selection);
}

TEST(CentralPanel, ScrollOptionReachesItsOffsetAndTheReadingPositionFollows) {
    Window w;
    app::AppStart start;
    start.scroll = 400;
    app::App& a = w.make_with(QR_LONG_DOCUMENT, std::move(start));
    // Frozen: on a slow machine the frames would outlast the save delay, and the
    // save would take the position before the test does.
    const fixtures::FakeClock clock;
    a.settings.clock = clock.source();
    for (int i = 0; i < 4; ++i) w.frame();
    EXPECT_FLOAT_EQ(w.page().scroll_offset, 400);
    ASSERT_TRUE(w.page().top_position);
    EXPECT_GT(*w.page().top_position, 0u);
    EXPECT_EQ(a.current_position()->offset, *w.page().top_position);
    EXPECT_TRUE(a.save_reading_position());
    EXPECT_EQ(a.settings.settings.documents.front().last, *w.page().top_position);
}

// A text-size change far down a page anchors the line at the top, and the larger text puts that
// line past the end the smaller page had: the area's remembered size must not hold the view back.
TEST(CentralPanel, AnAnchorPastTheLastFramesEndIsReachedInOneFrame) {
    Window w;
    app::App& a = w.open(QR_LONG_DOCUMENT);
    a.set_text_size({false, 7, 1});
    w.frame();
    w.page().set_anchor(pageview::ScrollAnchor::fraction(0.9f));
    for (int i = 0; i < 4; ++i) w.frame();
    const float before_end = w.page().max_scroll;
    ASSERT_GT(w.page().scroll_offset, 0);
    const std::optional<nav::Position> at = a.current_position();
    ASSERT_TRUE(at);

    a.set_text_size({false, 0, 2});
    w.frame();
    pageview::ReadyView& v = w.page();
    EXPECT_GT(v.scroll_offset, before_end + 100) << "beyond where the smaller page ended";
    ASSERT_TRUE(v.top_position);
    EXPECT_LE(*v.top_position, at->offset);
    EXPECT_LT(at->offset - *v.top_position, 100u) << "the anchored line at the top";
}

// A frame whose painting finds the item at the view top taller than its estimate asks for the
// next frame, which scrolls by the difference; then the page is settled.
TEST(CentralPanel, AScrollCorrectionAsksForTheFrameThatAppliesIt) {
    Window w;
    app::App& a = w.open(QR_LONG_DOCUMENT);
    // Frozen, so the save of the reading position never falls due.
    const fixtures::FakeClock clock;
    a.settings.clock = clock.source();
    const auto next_frame_wanted = [&] {
        w.frame();
        return w.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now());
    };
    pageview::ReadyView& v = w.page();
    ASSERT_GT(v.items.size(), pageview::BACKGROUND_MEASURE_MAX_ITEMS) << "no background measuring asks for frames";
    v.set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::ExactOffset, 3000));
    for (int i = 0; i < 4; ++i) w.frame();
    pageview::ItemHeights& table = pageview::height_table(v, v.style, v.layout_width);
    // The view top 3 pixels into an item.
    const std::size_t k = pageview::item_at(table, v.scroll_offset);
    ASSERT_TRUE(table.known[k]);
    v.set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::ExactOffset, table.tops[k] + 3));
    for (int i = 0; i < 4; ++i) w.frame();
    ASSERT_FALSE(next_frame_wanted()) << "settled";
    const float offset = v.scroll_offset;
    ASSERT_FLOAT_EQ(offset, table.tops[k] + 3);

    // Its height, found again, is 10 pixels more than the estimate now says.
    table.heights[k] -= 10;
    table.known[k] = false;
    ++table.estimated;
    table.dirty = true;
    table.update_tops();
    EXPECT_TRUE(next_frame_wanted());
    EXPECT_FALSE(next_frame_wanted());
    EXPECT_FLOAT_EQ(v.scroll_offset, offset + 10);
}

}  // namespace
