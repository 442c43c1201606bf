// The tokenizer on its own: the bytes read as 16-bit units (as a decoded page is),
// and as bytes with charset detection off (as a bookmark file is). Whatever the
// outcome, the tree built so far must hold together.
#include "dom/parse.h"

#include "../builder/tests/dom/tree_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

void run(const std::uint8_t* data, std::size_t size, std::uint32_t unit_width, std::uint32_t flags) {
    dom::Dom d;
    d.flags = flags;
    const dom::Result<void> e = dom::tokenize({data, size}, unit_width, d);
    // Detection off: the charset restart cannot happen.
    if (!e && flags == 0 && e.error().is_status() && e.error().status_code() == dom::STATUS_CHARSET_RESTART) std::abort();
    const std::string fault = domtest::check_tree(d);
    if (!fault.empty()) {
        std::fprintf(stderr, "tree fault (unit width %u): %s\n", unit_width, fault.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size, 1, dom::DOM_FLAG_DETECT_CHARSET);
    run(data, size, 0, 0);
    return 0;
}
