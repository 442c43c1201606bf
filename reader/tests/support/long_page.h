// One page of 2 000 numbered paragraphs, a line each: the page the scrolling tests, screenshots
// and benchmark go through. Split into `pages`, each page as long as the others.
#pragma once

#include "page_doc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline Bytes long_page_document(int paragraphs = 2000, int pages = 1) {
    Text t;
    std::vector<std::uint32_t> starts;  // a style row after each line feed starts a paragraph
    std::vector<std::uint32_t> page_starts;
    const int per_page = (paragraphs + pages - 1) / pages;
    for (int i = 1; i <= paragraphs; ++i) {
        const std::uint32_t at = t.add("Paragraph " + std::to_string(i) +
                                       ": the reader lays out only what comes into view, and measures the rest as "
                                       "time allows.\n");
        if ((i - 1) % per_page == 0) {
            page_starts.push_back(at);
        } else {
            starts.push_back(at);
        }
    }
    PageDoc d;
    d.db.name = "Long page";
    d.text = t.bytes;
    d.sections[1] = rows(page_starts, std::vector<std::uint32_t>(page_starts.size(), 0));
    d.sections[2] = rows(starts, std::vector<std::uint32_t>(starts.size(), 0));
    return d.build();
}

}  // namespace testsupport
