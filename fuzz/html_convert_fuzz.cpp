// Any bytes as an HTML file's contents through the whole conversion; a
// document that comes out must open in the reader with every page building
// and every link target inside its text. fuzz/html_convert.dict holds tags,
// and img elements naming the readers' seed pictures beside the page.
#include "plain_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plaincheck::run(
        {data, size},
        [](const std::string& what) {
            std::fprintf(stderr, "html_convert_fuzz: %s\n", what.c_str());
            std::abort();
        },
        QR_FUZZ_PAGE);
    return 0;
}
