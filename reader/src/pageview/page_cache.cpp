#include "pageview/page_cache.h"

#include "main/log.h"
#include "sys/clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace view {

namespace {

// Whole milliseconds from a to b; a clock that went back counts as 0.
long long elapsed_ms(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    return b > a ? std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count() : 0;
}

}  // namespace

PageView& decode_page_cached(PageCache& cache, const std::shared_ptr<const qr::read::doc::Document>& document,
                             std::uint32_t page) {
    std::erase_if(cache.entries, [page](const PageCache::Entry& e) {
        return (e.page > page ? e.page - page : page - e.page) >= 2;
    });
    for (PageCache::Entry& e : cache.entries)
        if (e.page == page) return *e.view;

    const std::chrono::nanoseconds t0 = sys::monotonic_now();
    auto built = qr::read::page::build_page(document, page);
    const std::chrono::nanoseconds t1 = sys::monotonic_now();
    std::unique_ptr<PageView> view;
    if (!built) {
        main_::log(fmt::format("page {}: cannot be decoded: {}", page, built.error().fmt()));
        view = std::make_unique<PageView>(built.error());
    } else {
        const std::size_t blocks = built->elements.size();
        const std::size_t errors = built->anomalies.size();
        view = std::make_unique<PageView>(std::move(built).value());
        const std::chrono::nanoseconds t2 = sys::monotonic_now();
        main_::log(fmt::format("page {}: decoded in {} ms, {} blocks, {} items in {} ms, {} errors", page,
                               elapsed_ms(t0, t1), blocks, view->ready()->items.size(), elapsed_ms(t1, t2),
                               errors));
    }
    return *cache.entries.emplace_back(PageCache::Entry{page, std::move(view)}).view;
}

void clear_item_map(ItemMap& map) {
    // clear() keeps the buckets; the shared items go as their last holder lets them go.
    map.clear();
}

}  // namespace view
