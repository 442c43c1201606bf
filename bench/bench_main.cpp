// The benchmarks' entry: the program's allocator set up as main sets it, and named in the report.
#include <benchmark/benchmark.h>

#include "sys/allocator.h"

int main(int argc, char** argv) {
    sys::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("allocator", sys::allocator_name());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
