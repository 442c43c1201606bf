// Bytes split into a page and a style sheet (the first byte tells where):
// the page is parsed, cascaded against the default sheet and the sheet, and
// walked with the style application. Every element gets a stored record, and
// every element's close leaves the style stack and the block depth as its
// start found them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../builder/tests/dom/test_walk.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = 1 + (size - 1) * data[0] / 256;
    const std::string page(reinterpret_cast<const char*>(data) + 1, cut - 1);
    const std::string sheet(reinterpret_cast<const char*>(data) + cut, size - cut);

    const auto p = cascade_test::cascade(page, cascade_test::Sheets{true, {sheet}, {sheet}});
    if (!p.outcome) return 0;
    for (std::uint32_t n = 0; n < p.dom.nodes.size(); ++n) {
        const bool element = p.dom.nodes[n].element() != nullptr;
        const bool in_body = [&] {
            std::uint32_t a = n;
            while (p.dom.nodes[a].parent != dom::NONE) a = p.dom.nodes[a].parent;
            return a == dom::HEAD_BODY;
        }();
        check(!element || !in_body || p.record(n) != nullptr);
    }
    const auto w = walk_test::walk(p);
    check(w.unbalanced.empty());
    if (w.outcome) {
        check(w.converter.style_stack.empty());
        check(w.converter.block_depth == 0);
    }
    return 0;
}
