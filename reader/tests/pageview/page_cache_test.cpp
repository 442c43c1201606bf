// The page cache: which pages it keeps around the one asked for, failed pages cached like good ones,
// the decode log lines, and item maps emptied under a painter that still holds an item.
#include "pageview/page_cache.h"

#include "page_docs.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pageview_test;

// Page numbers of the cache entries, in their stored order.
std::vector<std::uint32_t> cached(const pageview::PageCache& cache) {
    std::vector<std::uint32_t> out;
    for (const auto& e : cache.entries) out.push_back(e.page);
    return out;
}

std::shared_ptr<const qr::read::doc::Document> eight_pages() {
    std::vector<std::u32string> pages;
    // Each page's text carries its digit, 0 to 7, so each decoded page is distinct.
    for (int i = 0; i < 8; ++i) pages.push_back(U"page " + std::u32string(1, U'0' + i) + U"\n");
    return text_document(pages);
}

TEST(PageCache, KeepsTheNeighboursOfThePageAskedForInTheirOrder) {
    const auto doc = eight_pages();
    ASSERT_TRUE(doc);
    struct Case {
        std::vector<std::uint32_t> before;
        std::uint32_t asked;
        std::vector<std::uint32_t> after;
    };
    // After page p is asked for, only entries for p−1 and p+1 survive, in their order, and p is
    // appended unless already cached. For example {3,4,6} with 5 asked drops 3 and gives {4,6,5},
    // while {7,6} with 0 asked keeps nothing but 0.
    const Case cases[] = {
        {{3, 4, 6}, 5, {4, 6, 5}},
        {{1}, 0, {1, 0}},
        {{0, 1}, 1, {0, 1}},
        {{2, 4}, 3, {2, 4, 3}},
        {{7, 6}, 0, {0}},
        {{5}, 7, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " then " + std::to_string(c.asked));
        pageview::PageCache cache;
        // Pre-filled entries hold failed views, so a cache hit returns a failure and a real decode
        // returns a ready view, which tells the two apart.
        for (std::uint32_t p : c.before) cache.entries.push_back({p, std::make_unique<pageview::PageView>(
                                                                         qr::read::FormatError::damaged("stand-in"))});
        // The address of the last pre-filled view, used to check that surviving views are neither
        // moved nor rebuilt.
        const pageview::PageView* kept = cache.entries.empty() ? nullptr : cache.entries.back().view.get();
        const pageview::PageView& got = pageview::decode_page_cached(cache, doc, c.asked);
        EXPECT_EQ(cached(cache), c.after);
        if (std::find(c.before.begin(), c.before.end(), c.asked) != c.before.end()) {
            EXPECT_NE(got.failed(), nullptr) << "a cached view is returned as it is, not decoded again";
        } else {
            ASSERT_NE(got.ready(), nullptr);
            EXPECT_EQ(got.ready()->page.page_index, c.asked);
        }
        // When a page was appended after it, the last earlier entry must sit second from the end
        // with the same address; for example {2,4} with 3 asked leaves view 4 at index 1.
        if (kept && c.after.size() > 1 && c.after.back() != c.before.back()) {
            EXPECT_EQ(cache.entries[c.after.size() - 2].view.get(), kept) << "views stay where they are";
        }
    }
}

TEST(PageCache, DecodesOnceAndLogsEachDecode) {
    // Two pages, the second empty; asking for page 3 is past the end.
    const auto doc = text_document({paragraphs(3), U""});
    ASSERT_TRUE(doc);
    fixtures::LogCapture log;
    ManualClock clock;
    sys::ScopedClock installed(clock);
    pageview::PageCache cache;

    // Each monotonic reading advances 3 ms, so every timed phase of the first decode logs 3 ms.
    clock.step = std::chrono::milliseconds(3);
    pageview::PageView& first = pageview::decode_page_cached(cache, doc, 0);
    ASSERT_NE(first.ready(), nullptr);
    EXPECT_EQ(first.ready()->items.size(), 3u);
    // A second request returns the same object, with no new decode and no new log line.
    EXPECT_EQ(&pageview::decode_page_cached(cache, doc, 0), &first);

    // A clock that went back counts as 0 ms.
    clock.step = -std::chrono::milliseconds(5);
    const pageview::PageView& empty = pageview::decode_page_cached(cache, doc, 1);
    ASSERT_NE(empty.ready(), nullptr);
    EXPECT_TRUE(empty.ready()->items.empty());

    // Past the last page: decoding fails, the failure is cached and logged once.
    clock.step = {};
    const pageview::PageView& failed = pageview::decode_page_cached(cache, doc, 3);
    ASSERT_NE(failed.failed(), nullptr);
    EXPECT_EQ(&pageview::decode_page_cached(cache, doc, 3), &failed);
    // One line per decode; the failure line carries the error text instead of timings.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "page 0: decoded in 3 ms, 3 blocks, 3 items in 3 ms, 0 errors",
                               "page 1: decoded in 0 ms, 0 blocks, 0 items in 0 ms, 0 errors",
                               "page 3: cannot be decoded: damaged file: page number past the last page",
                           }));
    // Pages 0 and 1 are not neighbours of 3, so only the failed page remains.
    EXPECT_EQ(cached(cache), (std::vector<std::uint32_t>{3}));
}

TEST(PageCache, AViewStartsWithNothingLaidOutAndNoAnchor) {
    const auto doc = text_document({paragraphs(2)});
    ASSERT_TRUE(doc);
    pageview::PageCache cache;
    const pageview::ReadyView& v = *pageview::decode_page_cached(cache, doc, 0).ready();
    // A new view holds the NO_CARRIER style, no anchors, the 12 ms default budget, no menu
    // position or selection, and empty tables and item maps.
    EXPECT_EQ(v.style.carrier, layout::PageStyle::NO_CARRIER);
    EXPECT_TRUE(v.pending_anchor.none());
    EXPECT_TRUE(v.last_anchor.none());
    EXPECT_EQ(v.layout_budget, std::chrono::milliseconds(12));
    EXPECT_EQ(v.menu.kind, pageview::ContextMenuState::NO_POSITION);
    EXPECT_FALSE(v.selection.active);
    EXPECT_FALSE(v.hits_key.has_value());
    EXPECT_TRUE(v.height_tables.empty() && v.whole_items.empty() && v.piece_items.empty());
}

// clear_item_map must empty the map yet keep its bucket count, and an item the painter still holds
// must survive with its data.
TEST(PageCache, EmptyingAnItemMapLeavesAnItemHeldByThePainter) {
    pageview::ItemMap map;
    auto item = std::make_shared<layout::LaidOutItem>();
    item->height = 17;
    map.emplace(0, item);
    map.emplace(1, std::make_shared<layout::LaidOutItem>());
    const pageview::LaidOutItemPtr held = map.at(0);
    // Dropping the local pointer leaves `held` and the map as the item's only owners, so a use
    // count of 1 afterwards shows the map released it.
    item.reset();
    const std::size_t buckets = map.bucket_count();
    pageview::clear_item_map(map);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.bucket_count(), buckets);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->height, 17);
}

}  // namespace
