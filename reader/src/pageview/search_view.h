// What the page view reads of the running search: the hits of each range of text it searched, and
// the key that tells when a page's hits must be gathered again.
#pragma once

#include "pageview/page_view.h"

#include <cstdint>
#include <optional>
#include <span>

namespace pageview {

// One range of the running search: the text span it covers and its hits, sorted by start.
struct SearchRangeHits {
    std::uint32_t start = 0, end = 0;
    std::span<const TextRange> hits;
};

struct SearchView {
    HitsKey key;  // generation, hits found so far, current hit's start
    bool running = false;
    std::span<const SearchRangeHits> ranges;
    std::optional<TextRange> current;
};

}  // namespace pageview
