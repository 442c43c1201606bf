// Scroll anchors: text offsets, pixel offsets, fractions and exact offsets resolved into scroll
// offsets on pages laid out for real, the re-application of a reached anchor while the geometry
// settles, and the row a text anchor brings to the top on generated pages.
#include "pageview/anchor.h"

#include "page_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace pageview_test;
using pageview::ScrollAnchor;

// The first position of the row holding p: the last row start at or before it.
std::optional<std::uint32_t> row_of(const std::vector<std::uint32_t>& starts, std::uint32_t p) {
    const auto it = std::upper_bound(starts.begin(), starts.end(), p);
    if (it == starts.begin()) return std::nullopt;
    return *(it - 1);
}

TEST(TextAnchor, PutsTheRowHoldingThePositionAtTheTopOfTheView) {
    const text::TextContext ctx = text::TextContext::headless();
    for (const Charset& cs : charsets()) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(cs.name) + " seed " + std::to_string(seed));
            const auto doc = generated_document(seed, cs);
            ASSERT_TRUE(doc);
            pageview::PageCache cache;
            pageview::ReadyView& v = *pageview::decode_page_cached(cache, doc, 0).ready();
            Frames frames{v, ctx, style_of(*doc)};
            std::vector<std::uint32_t> starts;
            {
                pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, frames.style, frames.width);
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    const std::size_t before = starts.size();
                    row_starts(*pageview::laid_out_item(pass, i), starts);
                    // A line without text (an empty paragraph) starts where its item does.
                    const auto own = pageview::item_start(v.page.elements, v.items[i], frames.style.charset_kind);
                    if (starts.size() == before && own) starts.push_back(*own);
                }
            }
            ASSERT_TRUE(std::is_sorted(starts.begin(), starts.end()));
            std::mt19937 rng(seed);
            int checked = 0;
            for (int k = 0; k < 60; ++k) {
                const std::uint32_t p = v.page.text_start + rng() % (v.page.text_end - v.page.text_start);
                v.set_anchor(ScrollAnchor::text(p));
                const Frames::Shown shown = frames.frame();
                ASSERT_TRUE(shown.anchor.target.has_value());
                EXPECT_EQ(shown.anchor.reached, ScrollAnchor::text(p));
                if (*shown.anchor.target <= 0 || *shown.anchor.target > v.max_scroll) continue;
                ++checked;
                EXPECT_EQ(shown.top, row_of(starts, p)) << "p " << p << " at " << *shown.anchor.target;
            }
            EXPECT_GT(checked, 20);
        }
    }
}


struct Anchors : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    pageview::PageCache cache;
    std::shared_ptr<const qr::read::doc::Document> doc;

    pageview::ReadyView& open(const std::vector<std::u32string>& pages, std::uint32_t page = 0) {
        doc = text_document(pages);
        EXPECT_TRUE(doc);
        return *pageview::decode_page_cached(cache, doc, page).ready();
    }
    Frames frames_of(pageview::ReadyView& v) { return Frames{v, ctx, style_of(*doc)}; }
};

// Short paragraphs, one line each at the frames' width.
std::u32string long_page(std::size_t n = 600) { return paragraphs(n, U"a line of words"); }

// A pixel offset past the content (--scroll 999999999) stops at the end of the content, as
// scrolling there would; on a page shorter than the view, at the top.
TEST_F(Anchors, APixelOffsetPastTheContentStopsAtItsEnd) {
    for (const std::size_t lines : {std::size_t{3}, std::size_t{600}}) {
        SCOPED_TRACE(lines);
        cache = {};
        pageview::ReadyView& v = open({long_page(lines)});
        Frames frames = frames_of(v);
        v.set_anchor(ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 999999232.0f));
        const Frames::Shown shown = frames.frame();
        pageview::ItemHeights& table = pageview::height_table(v, frames.style, frames.width);
        const float end = std::max(table.total() - frames.viewport, 0.0f);
        ASSERT_TRUE(shown.anchor.target.has_value());
        EXPECT_EQ(*shown.anchor.target, end);
        EXPECT_EQ(shown.offset, end);
        if (lines == 600) {
            EXPECT_GT(end, 0);
            // The last item is what the view shows at its bottom.
            EXPECT_EQ(pageview::item_at(table, end + frames.viewport - 1), v.items.size() - 1);
        }
    }
}

TEST_F(Anchors, APixelOffsetOutOfTimeIsAppliedAtOnceAndTriedAgainThreeTimes) {
    pageview::ReadyView& v = open({long_page()});
    Frames frames = frames_of(v);
    ManualClock clock;
    sys::ScopedClock installed(clock);
    clock.step = std::chrono::milliseconds(13);  // every reading is past the deadline
    const ScrollAnchor scroll = ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 5000);
    v.set_anchor(scroll);
    for (std::uint32_t frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        const Frames::Shown shown = frames.frame();
        ASSERT_TRUE(shown.anchor.target.has_value());
        EXPECT_EQ(*shown.anchor.target, 5000);
        EXPECT_EQ(shown.offset, 5000);
        if (frame < 4) {
            EXPECT_EQ(v.pending_anchor, scroll);
            EXPECT_EQ(v.anchor_retries, frame);
            EXPECT_TRUE(v.last_anchor.none());
        } else {
            EXPECT_TRUE(v.pending_anchor.none());
            EXPECT_EQ(v.last_anchor, scroll) << "the fourth try out of time counts as reached";
        }
        // The view at the offset is measured even out of time.
        pageview::ItemHeights& table = pageview::height_table(v, frames.style, frames.width);
        const std::size_t k = pageview::item_at(table, 5000);
        EXPECT_TRUE(table.known[k]);
        EXPECT_GE(table.tops.back(), 5000 + frames.viewport);
        expect_consistent(table);
    }

    // With time to spare the walk from the top covers the view and the anchor is reached at once.
    clock.step = {};
    pageview::ReadyView& other = open({long_page(), long_page()}, 1);
    Frames more = frames_of(other);
    other.set_anchor(scroll);
    const Frames::Shown shown = more.frame();
    EXPECT_EQ(shown.offset, 5000);
    EXPECT_EQ(other.last_anchor, scroll);
    pageview::ItemHeights& table = pageview::height_table(other, more.style, more.width);
    EXPECT_GE(table.tops[pageview::item_at(table, 5000 + more.viewport) + 1], 5000 + more.viewport);
    for (std::size_t i = 0; i <= pageview::item_at(table, 5000 + more.viewport - 1); ++i) ASSERT_TRUE(table.known[i]) << i;
}

TEST_F(Anchors, TextOffsetsAtOrBeforeThePageStartAndPastItsEnd) {
    pageview::ReadyView& v = open({paragraphs(5), long_page(200)}, 1);
    Frames frames = frames_of(v);
    const std::uint32_t start = v.page.text_start;
    ASSERT_GT(start, 0u);
    // The second line's first position, from the second item.
    std::vector<std::uint32_t> starts;
    {
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, frames.style, frames.width);
        row_starts(*pageview::laid_out_item(pass, 1), starts);
    }
    ASSERT_FALSE(starts.empty());
    struct Case {
        std::uint32_t p;
        bool at_top;  // offset 0
    };
    for (const Case c : {Case{0, true}, Case{start - 1, true}, Case{start, true}, Case{start + 1, true},
                         Case{starts[0], false}, Case{starts[0] + 3, false}}) {
        SCOPED_TRACE(c.p);
        v.set_anchor(ScrollAnchor::text(c.p));
        const Frames::Shown shown = frames.frame();
        ASSERT_TRUE(shown.anchor.target.has_value());
        if (c.at_top) {
            EXPECT_EQ(*shown.anchor.target, 0);
        } else {
            EXPECT_GT(*shown.anchor.target, 0);
            EXPECT_EQ(shown.top, starts[0]);
        }
        EXPECT_EQ(v.last_anchor, ScrollAnchor::text(c.p));
    }
    // Past the page's text: the last item, as far as the view can go.
    v.set_anchor(ScrollAnchor::text(v.page.text_end + 1000));
    const Frames::Shown shown = frames.frame();
    const pageview::ItemHeights& table = pageview::height_table(v, frames.style, frames.width);
    EXPECT_EQ(*shown.anchor.target, table.tops[v.items.size() - 1]);
    EXPECT_EQ(shown.offset, v.max_scroll);
}

// The first item's text may start below the item's top (its padding here): a position in its first
// line still gives the page's top, and one in its second line the line's own height.
TEST_F(Anchors, ThePagesFirstLineIsAtTheTopEvenWhenItsTextStartsBelowTheItemsTop) {
    pageview::ReadyView& v = open({paragraphs(1, U"the first paragraph runs over a few lines of the view, wrapping "
                                                  U"at its width more than once") +
                                   long_page(200)});
    // The first paragraph in a block with padding above.
    qr::read::props::BlockStyle padded;
    padded.padding.top = 12;
    qr::read::page::Element& first = v.page.elements[0];
    first.blocks.push_back({first.text_start, first.text_end, qr::read::page::BlockStyleRef(padded)});
    Frames frames = frames_of(v);
    std::vector<std::uint32_t> starts;
    float text_top = 0;
    {
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, frames.style, frames.width);
        const auto item = pageview::laid_out_item(pass, 0);
        text_top = item->text_offset.y;
        row_starts(*item, starts);
    }
    ASSERT_GT(text_top, 10.0f);
    ASSERT_GE(starts.size(), 2u);
    for (const std::uint32_t p : {starts[0], starts[0] + 4}) {
        v.set_anchor(ScrollAnchor::text(p));
        EXPECT_EQ(frames.frame().anchor.target, 0.0f) << p;
    }
    v.set_anchor(ScrollAnchor::text(starts[1]));
    const Frames::Shown second = frames.frame();
    EXPECT_GT(second.anchor.target.value_or(0), text_top);
    EXPECT_EQ(second.top, starts[1]);
}

TEST_F(Anchors, AnEmptyPageResolvesEveryAnchorToTheTop) {
    pageview::ReadyView& v = open({paragraphs(2), U""}, 1);
    ASSERT_TRUE(v.items.empty());
    Frames frames = frames_of(v);
    for (const ScrollAnchor a : {ScrollAnchor::pixels(ScrollAnchor::PixelOffset, 0),
                                 ScrollAnchor::text(v.page.text_start + 5), ScrollAnchor::fraction(0.5f),
                                 ScrollAnchor::fraction(1)}) {
        v.set_anchor(a);
        const Frames::Shown shown = frames.frame();
        EXPECT_EQ(shown.anchor.target.value_or(-1), 0) << a.kind;
        const pageview::ItemHeights& table = pageview::height_table(v, frames.style, frames.width);
        EXPECT_EQ(table.tops, std::vector<float>{0});
    }
}

TEST_F(Anchors, FractionsByTextWhileEstimatedAndByHeightOnceKnown) {
    pageview::ReadyView& v = open({long_page(300)});
    Frames frames = frames_of(v);
    const std::uint32_t halfway = v.page.text_start + (v.page.text_end - v.page.text_start) / 2;

    pageview::PageCache other_cache;
    pageview::ReadyView& by_text = *pageview::decode_page_cached(other_cache, doc, 0).ready();
    Frames text_frames = frames_of(by_text);
    by_text.set_anchor(ScrollAnchor::text(halfway));
    const float text_target = *text_frames.frame().anchor.target;

    v.set_anchor(ScrollAnchor::fraction(0.5f));
    Frames::Shown shown = frames.frame();
    EXPECT_EQ(*shown.anchor.target, text_target);
    EXPECT_EQ(shown.anchor.reached, ScrollAnchor::text(halfway)) << "recorded as the text offset";

    // The end of the page measures the last items first.
    v.set_anchor(ScrollAnchor::fraction(1));
    shown = frames.frame();
    pageview::ItemHeights& table = pageview::height_table(v, frames.style, frames.width);
    EXPECT_TRUE(table.known.back());
    EXPECT_GT(table.estimated, 0u);
    EXPECT_EQ(*shown.anchor.target, table.total() - frames.viewport);
    EXPECT_EQ(shown.anchor.reached, ScrollAnchor::fraction(1));

    // Every height known: a share of the scroll range.
    {
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, frames.style, frames.width);
        for (std::size_t i = 0; i < v.items.size(); ++i) pageview::item_height(pass, table, i);
        table.update_tops();
    }
    v.set_anchor(ScrollAnchor::fraction(0.5f));
    shown = frames.frame();
    EXPECT_EQ(*shown.anchor.target, (table.total() - frames.viewport) * 0.5f);
    EXPECT_EQ(shown.anchor.reached, ScrollAnchor::fraction(0.5f));
}

TEST_F(Anchors, AReachedAnchorFollowsGeometryChangesForThreeFramesOnly) {
    pageview::ReadyView& v = open({long_page(400)});
    Frames frames = frames_of(v);
    std::uint32_t p = 0;
    {
        std::vector<std::uint32_t> starts;
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, frames.style, frames.width);
        row_starts(*pageview::laid_out_item(pass, 150), starts);
        p = starts.at(0) + 2;
    }
    const auto jump = [&] {
        frames.width = 400;
        v.set_anchor(ScrollAnchor::text(p));
        const Frames::Shown shown = frames.frame();
        EXPECT_EQ(shown.top, p - 2);
    };
    // A resize in each of the three frames after the jump keeps the line at the top.
    for (int later = 1; later <= 3; ++later) {
        SCOPED_TRACE(later);
        jump();
        for (int f = 1; f < later; ++f) EXPECT_FALSE(frames.frame().anchor.target.has_value());
        frames.width = 250;
        const Frames::Shown shown = frames.frame();
        EXPECT_TRUE(shown.anchor.target.has_value());
        EXPECT_EQ(shown.top, p - 2);
    }
    // Four frames later the user's place is kept by the scroll offset instead.
    jump();
    for (int f = 1; f <= 3; ++f) frames.frame();
    EXPECT_FALSE(v.last_anchor.none());
    frames.frame();
    EXPECT_TRUE(v.last_anchor.none());
    frames.width = 250;
    EXPECT_FALSE(frames.frame().anchor.target.has_value());
}

TEST_F(Anchors, HalfAPixelOfViewportIsNoGeometryChangeAndAnExactOffsetIsNeverRecorded) {
    pageview::ReadyView& v = open({long_page(100)});
    Frames frames = frames_of(v);
    frames.frame();
    EXPECT_EQ(v.stable_frames, 0u);
    frames.viewport += 0.5f;
    frames.frame();
    EXPECT_EQ(v.stable_frames, 1u);
    frames.viewport += 0.01f;  // 0.51 from where the geometry was stored
    frames.frame();
    EXPECT_EQ(v.stable_frames, 0u);

    v.set_anchor(ScrollAnchor::pixels(ScrollAnchor::ExactOffset, 123.5f));
    const Frames::Shown shown = frames.frame();
    EXPECT_EQ(*shown.anchor.target, 123.5f);
    EXPECT_TRUE(shown.anchor.reached.none());
    EXPECT_TRUE(v.last_anchor.none());
}

TEST(FirstLeafValue, DepthFirstThroughCaptionsAndCells) {
    fixtures::Elements els;
    qr::read::page::Element outer = fixtures::Elements::table(1);
    outer.container->cells.emplace_back();  // a cell with nothing in it
    qr::read::page::Element inner = fixtures::Elements::table(1);
    inner.container->cells.emplace_back();
    inner.container->cells.back().push_back(els.paragraph("deep"));
    const std::uint32_t deep = inner.container->cells.back().back().text_start;
    outer.container->cells.emplace_back();
    outer.container->cells.back().push_back(std::move(inner));
    EXPECT_EQ(pageview::first_leaf_value(outer), deep);
    EXPECT_EQ(pageview::first_leaf_value(fixtures::Elements::table(2)), std::nullopt);
    qr::read::page::Element para = els.paragraph("text");
    para.text_start = 77;
    EXPECT_EQ(pageview::first_leaf_value(para), 77u);
}

}  // namespace
