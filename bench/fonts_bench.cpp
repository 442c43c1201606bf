// A cold font build (discovery, file checks, metrics, the toolkit's definitions, the registry) on
// the default fonts folder, against reading the same files whole. The goal is at most 1.5 times the
// bare reads: everything but the reading must stay small.
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "sys/sys.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The files of the default faces, as discovery finds them.
std::vector<std::string> default_files() {
    std::vector<std::string> out;
    for (const auto& family : layout::builtin_families())
        for (const auto& style : family.files)
            for (auto name : style) out.push_back((layout::fonts_dir() / std::string(name)).string());
    return out;
}

void BM_InstallFontsCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = text::TextContext::headless();  // a toolkit that has not seen these fonts
        state.ResumeTiming();
        auto key = cleartype::install_fonts(ctx, config::FontFaces{});
        benchmark::DoNotOptimize(key);
        state.PauseTiming();
        if (!key.found[0]) state.SkipWithError("the default fonts folder lacks verdana.ttf");
        ctx = {};  // the toolkit lets go of the fonts outside the measure
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallFontsCold)->Name("fonts_install/subject")->Unit(benchmark::kMillisecond);

void BM_ReadFontFiles(benchmark::State& state) {
    const auto files = default_files();
    for (auto _ : state) {
        // All held at once, as the toolkit holds them after an install.
        std::vector<sys::ReadResult> read;
        for (const auto& f : files) read.push_back(sys::read_file(f, std::uint64_t{256} << 20));
        benchmark::DoNotOptimize(read.data());
        state.PauseTiming();
        read = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadFontFiles)->Name("fonts_install/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
