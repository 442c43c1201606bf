/*
 * Returns the view of a page from the cache, decoding it only on a miss. Each call first drops
 * entries two or more pages from the requested one. A miss calls build_page and wraps the result
 * in a ready or a failed view. It logs the outcome and appends the new entry. Decode time and
 * item-splitting time are measured separately. clear_item_map empties a laid-out item map in
 * place.
 */
#include "pageview/page_cache.h"

#include "sys/clock.h"
#include "sys/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace pageview {

PageView& decode_page_cached(PageCache& cache, const std::shared_ptr<const qr::read::doc::Document>& document,
                             std::uint32_t page) {
    std::erase_if(cache.entries, [page](const PageCache::Entry& e) {
        // The distance is taken without unsigned wraparound. Asking for page 5 keeps pages 4, 5
        // and 6 and drops 3 and 7, so at most three entries survive.
        return (e.page > page ? e.page - page : page - e.page) >= 2;
    });
    for (PageCache::Entry& e : cache.entries)
        if (e.page == page) return *e.view;

    const std::chrono::nanoseconds decode_started = sys::monotonic_now();
    auto built = qr::read::page::build_page(document, page);
    // Only build_page is inside this timing; the split into view items is timed on its own below.
    const std::uint64_t decode_ms = sys::elapsed_ms(decode_started);
    std::unique_ptr<PageView> view;
    if (!built) {
        sys::log(fmt::format("page {}: cannot be decoded: {}", page, built.error().fmt()));
        view = std::make_unique<PageView>(built.error());
    } else {
        const std::size_t blocks = built->elements.size();
        const std::size_t errors = built->anomalies.size();
        const std::chrono::nanoseconds split_started = sys::monotonic_now();
        // The ReadyView constructor runs split_items, so split_started covers the cutting into
        // view items.
        view = std::make_unique<PageView>(std::move(built).value());
        sys::log(fmt::format("page {}: decoded in {} ms, {} blocks, {} items in {} ms, {} errors", page, decode_ms,
                             blocks, view->ready()->items.size(), sys::elapsed_ms(split_started), errors));
    }
    // Views live behind unique_ptr, so growing the vector leaves earlier returned references to
    // other views valid.
    return *cache.entries.emplace_back(PageCache::Entry{page, std::move(view)}).view;
}

void clear_item_map(ItemMap& map) {
    // clear() keeps the buckets; the shared items go as their last holder lets them go.
    map.clear();
}

}  // namespace pageview
