// Tables drawn from the input go through the whole table writer (shapes,
// classes, cell-layout records, directory) into a document; the document
// reader must give back every table as it went in, unless the writer refused
// with one of the statuses a valid input may meet.
#include "table_pipeline.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tables = tablecheck::tables_from_bytes(std::span(data, size));
    if (tables.empty()) return 0;
    const auto out = tablecheck::round_trip(tables);
    if (out.status ? !tablecheck::acceptable_failure(*out.status) : !out.mismatch.empty()) __builtin_trap();
    return 0;
}
