// A page and its style sheets (cascade_input.h): the page is parsed, cascaded
// and walked with the style application, its text encoded in the character set
// the input picks. Every element gets a stored record, and every element's
// close leaves the style stack and the block depth as its start found them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../builder/tests/dom/cascade_input.h"
#include "../builder/tests/dom/test_walk.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = cascade_input::split({reinterpret_cast<const char*>(data), size});
    const auto p = cascade_test::cascade(in.page, in.sheets);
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
    const auto w = walk_test::walk(p, in.charset);
    check(w.unbalanced.empty());
    if (w.outcome) {
        check(w.converter.style_stack.empty());
        check(w.converter.block_depth == 0);
    }
    return 0;
}
