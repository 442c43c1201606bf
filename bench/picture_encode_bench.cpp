// Where the user waits for a converted page's pictures: one decoded 640 × 480
// photo fitted into 144 × 144 for its use (the placement) and written as its
// bitmap records at depth 16 (the section building's encoder), against the
// converter's own decoding of the same PNG in the same run. Goal: at most half
// the decode, and at most 2 ms a picture.
#include <benchmark/benchmark.h>

#include "conv/imgload.h"
#include "conv/imgout.h"
#include "conv/out/sections.h"
#include "conv/png_in.h"
#include "css/cells/sections.h"

#include "photo.h"

namespace {

using namespace bench_photo;
namespace cb = css::builder;

const Bytes& photo_png() {
    static const Bytes file = encode_png(photo(kSmall), kSmall);
    return file;
}

void picture_encode_subject(benchmark::State& state) {
    conv::pix::PictureBudget budget;
    auto decoded = conv::png_in::decode(photo_png(), budget);
    if (!decoded) {
        state.SkipWithError("the PNG does not decode");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        cb::Converter c;
        c.image_word = 0x866;
        c.max_image_width = c.max_image_height = 144;
        cb::ImageUse use;
        use.url = "file:///photo.png";
        c.image_entries.push_back({use.url, 0, 1, 0, 1, 0});
        c.image_uses.push_back(use);
        if (!conv::imgload::place_image(c, 0, 0, 1, 1, *decoded)) state.SkipWithError("placement failed");
        auto stored = css::cells::stored_pictures(c.image_store.bytes, c.image_store.used, c.image_store.count, 0x866);
        if (!stored) state.SkipWithError("the store does not walk back");
        auto records = conv::out::picture_records(*stored, 0x866, 1, budget);
        if (!records) state.SkipWithError("encoding failed");
        for (const auto& r : records->records.records) bytes += r.size();
        benchmark::DoNotOptimize(records->records.records.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["record_bytes"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}

void picture_encode_baseline(benchmark::State& state) {
    conv::pix::PictureBudget budget;
    for (auto _ : state) {
        auto decoded = conv::png_in::decode(photo_png(), budget);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(picture_encode_subject)->Name("picture_encode_640x480/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(picture_encode_baseline)->Name("picture_encode_640x480/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
