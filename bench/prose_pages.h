// A document of several pages of prose paragraphs (200 to 600 bytes each, compressed text records),
// for the benchmarks of what a reader waits for on a page: turning, copying, pointing, relayout
// and painting.
#pragma once

#include "page_doc.h"
#include "prose.h"

#include <cstdint>
#include <vector>

namespace bench_support {

inline testsupport::Bytes prose_pages_document(int pages, int paragraphs_per_page) {
    testsupport::Text t;
    std::vector<std::uint32_t> page_starts, paragraph_starts;
    std::uint32_t seed = 3;
    for (int p = 0; p < pages; ++p) {
        page_starts.push_back(t.size());
        for (int i = 0; i < paragraphs_per_page; ++i) {
            const std::uint32_t at = t.add(prose(200 + (seed * 7919u) % 400, seed) + "\n");
            ++seed;
            if (at > 0) paragraph_starts.push_back(at);
        }
    }
    testsupport::PageDoc d;
    d.db.name = "Prose pages";
    d.text = t.bytes;
    d.sections[1] = testsupport::rows(page_starts, std::vector<std::uint32_t>(page_starts.size(), 0));
    d.sections[2] = testsupport::rows(paragraph_starts, std::vector<std::uint32_t>(paragraph_starts.size(), 0));
    return d.build();
}

}  // namespace bench_support
