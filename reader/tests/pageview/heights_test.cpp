// Item heights and incremental layout: the geometry key of a height table, the tables kept per
// page, measuring an item once, background measuring under a hand-moved clock (a zero budget still
// measures one item a frame; pages past 512 items are never measured), and the scroll correction
// that keeps the text at the top of the view while heights above it change.
#include "pageview/heights.h"

#include "page_docs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pageview_test;

// The key width is the width rounded to whole pixels and the key size is four times the font size
// rounded, so 16 gives 64, 16.1 gives 64.4 and so 64, and 16.125 gives 64.5 and so 65. Negative
// and NaN inputs give 0, and values too large to fit saturate at 0xFFFFFFFF.
TEST(HeightKey, WidthAndFontSizeInWholePixels) {
    const config::TextSize size;
    struct Case {
        float width, font_px;
        std::uint32_t key_width, key_size;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{800.2f, 16, 800, 64}, Case{800.4f, 16.1f, 800, 64}, Case{800.5f, 16.125f, 801, 65},
                         Case{800.6f, 16, 801, 64}, Case{-3, -2, 0, 0}, Case{nan, nan, 0, 0},
                         Case{1e12f, 1e12f, 0xFFFFFFFF, 0xFFFFFFFF}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.font_px);
        const pageview::HeightKey k = pageview::HeightKey::of(c.width, c.font_px, size);
        EXPECT_EQ(k.width, c.key_width);
        EXPECT_EQ(k.size, c.key_size);
    }
    // Magnification alone must change the key, even when width and font size are equal.
    config::TextSize bigger = size;
    bigger.magnification = 2;
    EXPECT_NE(pageview::HeightKey::of(800, 16, size), pageview::HeightKey::of(800, 16, bigger));
}

// Each open() replaces the document and its style and decodes through the shared cache, so tests
// that open twice clear the cache first.
struct Heights : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    pageview::PageCache cache;
    std::shared_ptr<const qr::read::doc::Document> doc;
    layout::PageStyle style;

    // A page of `text`, the second of its document.
    pageview::ReadyView& open(const std::u32string& text) {
        doc = text_document({U"before\n", text});
        EXPECT_TRUE(doc);
        style = style_of(*doc);
        // Page index 1, because the "before" text occupies page 0 of the document.
        return *pageview::decode_page_cached(cache, doc, 1).ready();
    }
};

// Widths 800.2 and 800.4 both round to 800 and share one table, with all 10 items still estimated.
// 800.6 rounds to 801 and makes a second table, 500 makes a third and a larger font a fourth. A
// fifth key (300) empties the map before adding its own table, which ends up as the only entry.
TEST_F(Heights, TablesAreSharedByWidthsRoundingAlikeAndDroppedPastFour) {
    pageview::ReadyView& v = open(paragraphs(10));
    pageview::ItemHeights& first = pageview::height_table(v, style, 800.2f);
    EXPECT_EQ(&pageview::height_table(v, style, 800.4f), &first);
    EXPECT_EQ(first.estimated, 10u);
    expect_consistent(first);
    pageview::height_table(v, style, 800.6f);
    EXPECT_EQ(v.height_tables.size(), 2u);
    pageview::height_table(v, style, 500);
    layout::PageStyle bigger = style;
    bigger.font_px += 1;
    pageview::height_table(v, bigger, 500);
    EXPECT_EQ(v.height_tables.size(), 4u);
    pageview::ItemHeights& fifth = pageview::height_table(v, style, 300);
    EXPECT_EQ(v.height_tables.size(), 1u);
    EXPECT_EQ(v.height_tables.begin()->first, pageview::HeightKey::of(300, style.font_px, style.text_size));
    EXPECT_EQ(&v.height_tables.begin()->second, &fifth);
}

// An empty page has a single top (0) and no estimates, and background measuring on it lays nothing
// out and leaves the scroll correction at 0.
TEST_F(Heights, APageWithoutItemsHasOneTopAndNothingToMeasure) {
    pageview::ReadyView& v = open(U"");
    ASSERT_TRUE(v.items.empty());
    pageview::ItemHeights& t = pageview::height_table(v, style, 400);
    EXPECT_EQ(t.tops, std::vector<float>{0});
    EXPECT_EQ(t.estimated, 0u);
    pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, style, 400);
    pageview::measure_in_background(v, pass, t);
    EXPECT_EQ(pass.whole_misses + pass.piece_misses, 0u);
    EXPECT_EQ(v.scroll_correction, 0);
}

// The first block asks for an unknown item: it is laid out once (one piece miss), its real height
// is stored and marked known, and the estimate count drops from 3 to 2.
TEST_F(Heights, AnItemIsLaidOutOnceAndAHeightMatchingItsEstimateLeavesTopsClean) {
    pageview::ReadyView& v = open(paragraphs(3));
    pageview::ItemHeights& t = pageview::height_table(v, style, 400);
    {
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, style, 400);
        const pageview::MeasuredHeight m = pageview::item_height(pass, t, 1);
        EXPECT_EQ(pass.piece_misses, 1u);
        EXPECT_EQ(m.height, v.piece_items.at(1)->height);
        EXPECT_TRUE(t.known[1]);
        EXPECT_EQ(t.estimated, 2u);
        t.update_tops();
        expect_consistent(t);
    }
    {
        // Known: the stored height, no change, nothing laid out.
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, style, 400);
        // Even a forced height of 99 is returned as stored, with change 0 and no layout, once the
        // item is known.
        t.heights[1] = 99;
        t.dirty = true;
        const pageview::MeasuredHeight m = pageview::item_height(pass, t, 1);
        EXPECT_EQ(m.height, 99);
        EXPECT_EQ(m.change, 0);
        EXPECT_EQ(pass.piece_misses + pass.whole_misses, 0u);
        t.update_tops();
    }
    {
        // An estimate that was right: known now, `tops` still valid.
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, style, 400);
        // Tops are brought up to date with the exact height before the question is asked, so
        // item_height reports no change and `dirty` stays false. The item that laid_out_item
        // already produced in this pass is reused.
        const float real = pageview::laid_out_item(pass, 2)->height;
        t.heights[2] = real;
        t.dirty = true;
        t.update_tops();
        const pageview::MeasuredHeight m = pageview::item_height(pass, t, 2);
        EXPECT_EQ(m.change, 0);
        EXPECT_FALSE(t.dirty);
        EXPECT_TRUE(t.known[2]);
        EXPECT_EQ(pass.piece_misses, 1u) << "laid out once, by laid_out_item";
        expect_consistent(t);
    }
}

// Frames until the geometry has settled and the page is measured in the background.
int frames_until_measured(Frames& frames, pageview::ReadyView& v, int limit) {
    // The limit stops a page that never completes from hanging the test; getting `limit` back
    // means the page was not measured in time.
    int n = 0;
    while (n < limit && !(v.heights_complete)) {
        frames.frame();
        ++n;
    }
    return n;
}

TEST_F(Heights, AZeroBudgetMeasuresOneItemAFrameAndOnlyPagesOfAtMost512Items) {
    ManualClock clock;  // frozen: with no budget every deadline has passed
    sys::ScopedClock installed(clock);
    for (const std::size_t n : {512u, 513u}) {
        SCOPED_TRACE(n);
        pageview::ReadyView& v = open(paragraphs(n, U"w"));
        ASSERT_EQ(v.items.size(), n);
        // An empty budget with the frozen clock means every deadline has already passed, which
        // leaves the one-item-a-frame minimum.
        v.layout_budget = {};
        Frames frames{v, ctx, style};
        // A 100 px view paints only a few items, so nearly all of them are left to background
        // measuring.
        frames.viewport = 100;
        std::size_t before = n;
        std::vector<std::size_t> estimated;
        // 700 frames cover the settling frames plus one item a frame for all 512 items.
        for (int f = 0; f < 700; ++f) {
            frames.frame();
            const pageview::ItemHeights& t = pageview::height_table(v, style, frames.width);
            expect_consistent(t);
            estimated.push_back(t.estimated);
            // From frame 5 on, the 512-item page must lose exactly one estimate per frame until
            // none remain.
            if (f >= 5 && n == 512 && t.estimated > 0) {
                ASSERT_EQ(t.estimated, before - 1) << "frame " << f;
            }
            before = t.estimated;
        }
        // The first frame's estimate count shows how many items painting measured, since
        // background measuring has not begun yet.
        const std::size_t painted = n - estimated.front();
        EXPECT_GT(painted, 0u);
        if (n == 512) {
            EXPECT_EQ(estimated.back(), 0u);
            EXPECT_TRUE(v.heights_complete);
            // Settling: the first four frames measure only what they paint.
            for (int f = 0; f < 4; ++f) EXPECT_EQ(estimated[f], n - painted) << f;
        } else {
            // One item over the limit, the count never drops below what the first frame painted.
            EXPECT_EQ(estimated.back(), n - painted) << "never measured beyond what is painted";
        }
        // Clearing the cache makes the next size open a new view rather than reuse this one.
        cache.entries.clear();
    }
}

TEST_F(Heights, WithTimeToSpareASmallPageIsMeasuredInOneFrameOnceSettled) {
    ManualClock clock;
    sys::ScopedClock installed(clock);
    pageview::ReadyView& v = open(paragraphs(300));
    Frames frames{v, ctx, style};
    // The fifth frame completes the 300-item page, meaning the settling frames measure nothing in
    // the background and the first frame that does measures every item.
    EXPECT_EQ(frames_until_measured(frames, v, 20), 5);
}

// The view's top exactly at an item's top keeps that item's growth below the view; a top
// inside the item moves with it.
TEST_F(Heights, TheCorrectionCountsTheReferenceItemOnlyWhenTheViewTopIsInsideIt) {
    ManualClock clock;  // frozen: the default budget never runs out
    sys::ScopedClock installed(clock);
    // Index of the item whose top the view is placed at.
    const std::size_t k = 5;
    for (const float inside : {0.0f, 0.5f}) {
        SCOPED_TRACE(inside);
        cache.entries.clear();
        pageview::ReadyView& view = open(paragraphs(12));
        pageview::ItemHeights& t = pageview::height_table(view, style, 400);
        ASSERT_EQ(t.estimated, view.items.size());
        // Every estimate is set to 1 and the tops are recomputed, so each real height measured
        // later is larger and shifts everything below it.
        for (float& h : t.heights) h = 1;  // every estimate far too small
        t.dirty = true;
        t.update_tops();
        view.scroll_offset = t.tops[k] + inside;
        view.scroll_correction = 0;
        pageview::LayoutPass pass = pageview::LayoutPass::start(view, ctx, style, 400);
        pageview::measure_in_background(view, pass, t);
        ASSERT_EQ(t.estimated, 0u);
        float expected = 0;
        // The expected correction is the growth of each item above the view. At exactly tops[5]
        // that is items 0 to 4; at tops[5] + 0.5 item 5 counts too, which makes six items.
        for (std::size_t i = 0; i < (inside > 0 ? k + 1 : k); ++i) expected += t.heights[i] - 1;
        EXPECT_GT(t.heights[k], 1);
        EXPECT_FLOAT_EQ(view.scroll_correction, expected);
    }
}

TEST(BackgroundMeasuring, KeepsTheTextAtTheTopOfTheView) {
    const text::TextContext ctx = text::TextContext::headless();
    ManualClock clock;
    sys::ScopedClock installed(clock);
    // Each character set is tried with two seeds, and a zero budget stretches background measuring
    // over many frames.
    for (const Charset& cs : charsets()) {
        for (std::uint32_t seed = 11; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(cs.name) + " seed " + std::to_string(seed));
            const auto doc = generated_document(seed, cs, {.blocks = 60});
            pageview::PageCache cache;
            pageview::ReadyView& v = *pageview::decode_page_cached(cache, doc, 0).ready();
            ASSERT_LE(v.items.size(), pageview::BACKGROUND_MEASURE_MAX_ITEMS);
            v.layout_budget = {};
            Frames frames{v, ctx, style_of(*doc)};
            frames.frame();
            const pageview::ItemHeights& t = pageview::height_table(v, frames.style, frames.width);
            // The view is moved to 60% of the still-estimated total, so most heights measured
            // afterwards lie above it.
            v.set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::ExactOffset, t.total() * 0.6f));
            frames.frame();
            // The top text position is taken only after the frame that applied the anchor.
            const std::optional<std::uint32_t> top = frames.frame().top;
            ASSERT_TRUE(top.has_value());
            float moved = 0;
            while (!v.heights_complete) {
                const float offset = v.scroll_offset;
                const Frames::Shown shown = frames.frame();
                // Offset shifts are summed so the test can prove that corrections actually
                // happened while the top stayed fixed.
                moved += std::fabs(shown.offset - offset);
                ASSERT_EQ(shown.top, top) << "at " << shown.offset;
                expect_consistent(t);
            }
            EXPECT_GT(moved, 0) << "heights above the view changed";
        }
    }
}

}  // namespace
