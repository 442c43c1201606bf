// Any bytes as a text file's contents through the whole conversion; a
// document that comes out must open in the reader with every page building.
#include "plain_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plaincheck::run({data, size}, [](const std::string& what) {
        std::fprintf(stderr, "plain_text_fuzz: %s\n", what.c_str());
        std::abort();
    });
    return 0;
}
