// Getting a page's view: the page cache keeps the page last asked for and its neighbours, so that
// paging back and forth decodes nothing; a page decoded anew is cut into view items and logged.
#pragma once

#include "pageview/page_view.h"
#include "read/doc.h"

#include <cstdint>
#include <memory>

namespace pageview {

// The view of `page`, decoded now when it is not cached; a page that fails to decode gives a
// failed view, cached like a good one. Entries two or more pages away are dropped first. The view
// stays valid until its entry is dropped.
PageView& decode_page_cached(PageCache& cache, const std::shared_ptr<const qr::read::doc::Document>& document,
                             std::uint32_t page);

// Empties an item map, keeping its capacity. A painter still holding an item keeps it alive.
void clear_item_map(ItemMap& map);

}  // namespace pageview
