// The paragraph line layout on several threads at once over one GDI state: every slice comes out
// exactly as it does on one thread. Run under ThreadSanitizer too.
#include "layout/items.h"
#include "layout/paragraph_layout.h"

#include "fuzz_seeds.h"
#include "read/page.h"
#include "read/sections.h"
#include "support/paragraph_element.h"
#include "support/paragraph_fixtures.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace page = qr::read::page;

// Pairs an element with the view item that says which part of it to lay out. The pointer aims into
// `pages` or at `mixed.el`, so neither may change after `collect` runs.
struct Slice {
    const page::Element* element;
    layout::ViewItem item;
};

// Keeps every slice item of the list in list order. A non-slice item whose element is a container
// is walked recursively: its caption first, then each cell in turn, so text inside tables is laid
// out too. Other items are dropped.
void collect(const std::vector<page::Element>& elements, std::vector<Slice>& out) {
    for (const layout::ViewItem& item : layout::split_items(elements)) {
        const page::Element& el = elements[item.element];
        if (item.kind == layout::ViewItem::SLICE) {
            out.push_back({&el, item});
        } else if (el.is_container()) {
            collect(el.container->caption, out);
            for (const auto& cell : el.container->cells) collect(cell, out);
        }
    }
}

// Two layouts match when their text blocks, and likewise their overlay blocks, are both absent or
// both present with equal jobs and equal galleys, and their image boxes and break spaces are
// equal.
bool same(const layout::ParagraphLayout& a, const layout::ParagraphLayout& b) {
    const auto same_block = [](const text::GalleyPtr& x, const text::GalleyPtr& y) {
        return (!x && !y) || (x && y && *x->job == *y->job && text_test::same_galley(*x, *y));
    };
    return same_block(a.text, b.text) && same_block(a.overlay_text, b.overlay_text) && a.image_boxes == b.image_boxes &&
           a.break_spaces == b.break_spaces;
}

TEST(ParagraphThreads, FourThreadsLayOutAsOneDoes) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    // The shared state is installed once, before any thread starts; every layout below reads it
    // through `ct.hooked`.
    ASSERT_TRUE(ct.install(1));
    layout::PageStyle style = fixtures::light();
    style.layout_key = ct.key;

    // Keeps each classified document alive for the whole test, next to the pages built from it.
    std::vector<std::shared_ptr<const qr::read::doc::Document>> docs;
    std::vector<page::Page> pages;
    for (const auto& seed : testsupport::seeds::crafted()) {
        if (seed.target != "doc") continue;
        auto doc = qr::read::doc::classify_document(qr::read::doc::FileImage(seed.bytes.begin(), seed.bytes.end()));
        ASSERT_TRUE(doc);
        docs.push_back(*doc);
        // Builds one page for each entry of the document's page starts, and each build must
        // succeed.
        for (std::uint32_t p = 0; p < page::page_starts(**doc)->size(); ++p) {
            auto built = page::build_page(*doc, p);
            ASSERT_TRUE(built);
            pages.push_back(std::move(*built));
        }
    }
    // And paragraphs with right-to-left runs, raised text, simulated bold and images.
    fixtures::Para mixed;
    qr::read::props::TextStyle bold, sup;
    bold.bold = true;
    sup.superscript = true;
    for (int i = 0; i < 12; ++i) {
        mixed.text("Words and \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d then ")
            .text("bold", bold)
            .text("x", sup)
            .text(" \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 more text to wrap over the rows; ");
        if (i % 4 == 3) mixed.image(24, 18).line_break();
    }
    std::vector<Slice> slices;
    for (const auto& p : pages) collect(p.elements, slices);
    // `mixed` is in no page list, so it is added by hand as one slice over all of its runs.
    slices.push_back({&mixed.el, {layout::ViewItem::SLICE, true, true, 0, {0, 0, mixed.el.runs.size(), 0, 0, 0}}});
    // Enough slices that the four threads really overlap.
    ASSERT_GT(slices.size(), 20u);

    // Work index k stands for slice k / 2 at width k % 2. For example, k = 5 is slice 2 laid out
    // at width 600.
    const float widths[] = {200, 600};
    const auto lay_out = [&](std::size_t k) {
        const Slice& s = slices[k / 2];
        const float w = widths[k % 2];
        const auto job =
            layout::layout_runs(*s.element, layout::slice_blocks(*s.element, 0), s.item.slice, s.item.first_slice,
                                s.element->kind == page::ElementKind::Preformatted, style, w);
        return layout::layout_paragraph(ct.hooked, job, w);
    };
    // Two layouts per slice, one at each width.
    const std::size_t n = slices.size() * 2;
    std::vector<layout::ParagraphLayout> alone(n);
    // The baseline is laid out on this thread alone, so any difference below comes from running
    // concurrently.
    for (std::size_t k = 0; k < n; ++k) alone[k] = lay_out(k);

    // Sized before the threads start, so their writes never reallocate the vector, and each index
    // is written by exactly one thread.
    std::vector<layout::ParagraphLayout> together(n);
    // `fetch_add` hands each index out once. A thread stops when the value it gets back reaches n.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t k; (k = next.fetch_add(1)) < n;) together[k] = lay_out(k);
        });
    // Every thread is joined before `together` is read.
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_TRUE(same(alone[k], together[k])) << "slice " << k / 2 << " at " << widths[k % 2];
}

}  // namespace
