// A page parsed whole (byte-order mark, declared charset, second pass): every
// outcome is a tree whose links hold together or an error value, and the node
// bound keeps memory in proportion to the page.
#include "dom/parse.h"

#include "../builder/tests/dom/tree_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = dom::parse_html_page({data, size});
    if (!r) return 0;
    const std::string fault = domtest::check_tree(*r);
    if (!fault.empty()) {
        std::fprintf(stderr, "tree fault: %s\n", fault.c_str());
        std::abort();
    }
    const std::uint32_t c = r->input_charset;
    if (c != 0 && c != 106 && c != 1013 && c != 1014) std::abort();
    if (r->nodes.size() > r->node_limit) std::abort();
    return 0;
}
