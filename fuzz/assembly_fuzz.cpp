// A writer input drawn from the bytes, keeping the promises of the cells
// step, is assembled; the result is a refusal for running out of record
// numbers, or a document whose every section, table, property, class and
// cell layout the reader opens and gives back as it went in.
#include "assembly_check.h"

#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)assemblycheck::run(std::span(data, size), [](const std::string& what) {
        std::fprintf(stderr, "assembly check: %s\n", what.c_str());
        __builtin_trap();
    });
    return 0;
}
