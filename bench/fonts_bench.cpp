// A cold font build (discovery, file checks, metrics, the toolkit's definitions, the registry) on
// the default fonts folder, against reading the same files whole. The goal is at most 1.5 times the
// bare reads: everything but the reading must stay small.
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "sys/sys.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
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
        ctx = {};  // the toolkit lets go of the fonts outside the measure
        if (!key.found[0]) {
            // The timer stays paused: a skipped run may not resume it.
            state.SkipWithError("the default fonts folder lacks verdana.ttf");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallFontsCold)->Name("fonts_install/subject")->Unit(benchmark::kMillisecond);

// Each file read whole into a buffer kept from the last iteration (all held at once, as the
// toolkit holds them after an install): fresh buffers were handed back to the system and
// faulted in again each time.
void BM_ReadFontFiles(benchmark::State& state) {
    const auto files = default_files();
    std::vector<std::vector<std::uint8_t>> read(files.size());
    for (auto _ : state) {
        const char* failed = nullptr;
        for (std::size_t k = 0; k < files.size() && !failed; ++k) {
            sys::OpenedFile f = sys::open_regular_file(files[k]);
            if (!f.ok()) {
                failed = "a default font file cannot be opened";
                break;
            }
            read[k].resize(f.size);
            std::size_t at = 0;
            while (at < read[k].size()) {
                const ssize_t n = ::read(f.file.get(), read[k].data() + at, read[k].size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (at != read[k].size()) failed = "a default font file read short";
        }
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
        benchmark::DoNotOptimize(read.data());
    }
}
BENCHMARK(BM_ReadFontFiles)->Name("fonts_install/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
