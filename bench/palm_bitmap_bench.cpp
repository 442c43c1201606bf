// Decoding a document's Palm bitmap images, against copying the same RGBA output
// with memcpy. Items are pixels, so the rates read as pixels per second; the ratio
// tells how far decoding stays from the bare memory traffic of its result.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "palm_bitmap.h"
#include "read/image.h"
#include "vazir.h"

namespace {

using namespace testsupport;
namespace doc = qr::read::doc;
namespace image = qr::read::image;

struct Picture {
    std::uint16_t width, height;
    unsigned depth;
    std::uint8_t tile_width_log, tile_height_log;  // tiles as the converter cuts them
    PalmCompression compression;
};

// A photo-like picture: short runs along rows, slow change down the columns.
std::uint32_t value_at(unsigned depth, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t v = (x / 4) * 3 + (y / 4) * 7 + ((x * y) >> 9);
    return depth == 16 ? (v * 2654435761u) >> 16 : v % 231;
}

struct Fixture {
    std::shared_ptr<const doc::Document> document;
    std::vector<std::uint8_t> rgba;  // the decoded image, the baseline's source
    std::size_t pixels = 0;

    explicit Fixture(const Picture& p) {
        VazirDb db;
        const std::uint32_t tw = 1u << p.tile_width_log, th = 1u << p.tile_height_log;
        const std::uint32_t columns = (p.width + tw - 1) / tw, rows = (p.height + th - 1) / th;
        std::uint16_t first = 0;
        for (std::uint32_t k = 0; k < columns * rows; ++k) {
            const std::uint32_t x0 = (k % columns) * tw, y0 = (k / columns) * th;
            PalmBitmap bm;
            bm.width = static_cast<std::uint16_t>(std::min(tw, p.width - x0));
            bm.height = static_cast<std::uint16_t>(std::min(th, p.height - y0));
            bm.depth = static_cast<std::uint8_t>(p.depth);
            bm.compression = p.compression;
            for (std::uint32_t y = 0; y < bm.height; ++y) {
                for (std::uint32_t x = 0; x < bm.width; ++x) bm.values.push_back(value_at(p.depth, x0 + x, y0 + y));
            }
            const std::uint16_t n = db.add(tile_record(bm.build()));
            if (k == 0) first = n;
        }
        ImageTableRecord table;
        ImageEntryFields e;
        e.width = p.width;
        e.height = p.height;
        e.first_tile_record = first;
        e.tile_width_log = p.tile_width_log;
        e.tile_height_log = p.tile_height_log;
        e.tiled = true;
        table.entries = {e};
        const std::uint16_t table_record = db.add(table.build());
        db.record0.property_directory = db.add(directory_record({{9, table_record, 1}}));
        auto opened = doc::classify_document(db.build());
        if (!opened) std::abort();
        document = *opened;
        auto img = image::decode_image(*document, 0);
        if (!img) std::abort();
        rgba = std::move(img->pixels);
        pixels = std::size_t(p.width) * p.height;
    }
};

// 8-bit: 256 × 128 tiles of PackBits rows; 16-bit: 256 × 64 tiles of raw rows.
const Picture kTiled8{2048, 2048, 8, 8, 7, PalmCompression::PackBits};
const Picture kTiled16{1024, 1024, 16, 8, 6, PalmCompression::None};

Fixture& fixture(const Picture& p) {
    static Fixture f8(kTiled8);
    static Fixture f16(kTiled16);
    return &p == &kTiled8 ? f8 : f16;
}

void decode(benchmark::State& state, const Picture& p) {
    Fixture& f = fixture(p);
    for (auto _ : state) {
        auto img = image::decode_image(*f.document, 0);
        if (!img) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img->pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.pixels));
}

// Baseline: a fresh buffer of the RGBA output filled by memcpy, as decoding must make one too.
void copy(benchmark::State& state, const Picture& p) {
    Fixture& f = fixture(p);
    for (auto _ : state) {
        std::vector<std::uint8_t> out(f.rgba.size());
        std::memcpy(out.data(), f.rgba.data(), f.rgba.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.pixels));
}

BENCHMARK_CAPTURE(decode, tiled8, kTiled8)->Name("palm_bitmap_8bit_tiled/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, tiled8, kTiled8)->Name("palm_bitmap_8bit_tiled/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, tiled16, kTiled16)->Name("palm_bitmap_16bit/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, tiled16, kTiled16)->Name("palm_bitmap_16bit/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
