// Relative URLs, href clean-up and href rewriting over arbitrary bytes:
// results stay within 2048 bytes, parts describe their own text, and every
// failure is one the operation may give.
#include "../builder/tests/conv/url_resolve_input.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resolvefuzz::run({data, size}, [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    });
    return 0;
}
