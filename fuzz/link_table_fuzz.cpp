// Link texts, page URLs, and link and map tables from bytes: no crash, every
// part the parsers give lies inside its text, and every failure is a status
// or a refusal that the operation may give.
#include "../builder/tests/conv/out/link_table_input.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    linkfuzz::run({data, size}, [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    });
    return 0;
}
