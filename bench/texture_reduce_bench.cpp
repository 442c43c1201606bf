// Reducing a 64 MiB image to the renderer's largest texture side (8192) by box averaging, against
// copying the same pixels with memcpy into a buffer already in memory. Items are source pixels, so
// the ratio tells how far the reduction stays from the bare memory traffic of reading its input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "images/texture_cache.h"

namespace {

constexpr std::uint32_t SIDE = 8192;

struct Picture {
    std::uint32_t width, height;
    std::vector<std::uint8_t> rgba;

    Picture(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t{w} * h * 4) {
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    }
    std::uint32_t factor() const { return (std::max(width, height) + SIDE - 1) / SIDE; }
};

// 64 MiB each: reduced by 2 (16384 × 1024) and by 3 (24576 × 682, a little less).
const Picture& picture(std::int64_t factor) {
    static const Picture by2(16384, 1024);
    static const Picture by3(24576, 682);
    return factor == 2 ? by2 : by3;
}

void reduce(benchmark::State& state) {
    const Picture& p = picture(state.range(0));
    for (auto _ : state) {
        gfx::ColorImage out = images::box_reduce(p.rgba, p.width, p.height, p.factor());
        benchmark::DoNotOptimize(out.rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{p.width} * p.height);
}

void copy(benchmark::State& state) {
    const Picture& p = picture(state.range(0));
    // Written once before the loop: zero-filling and faulting in 64 MiB each time would be work
    // the reduction does not do.
    std::vector<std::uint8_t> out(p.rgba.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.rgba.data(), p.rgba.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{p.width} * p.height);
}

BENCHMARK(reduce)->Name("texture_box_reduce/subject")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copy)->Name("texture_box_reduce/baseline")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
