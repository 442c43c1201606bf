// A book page of about 227 KB of text with a dozen large photographs
// (2000 × 1500 baseline JPEGs), converted end to end by the entry with the
// pictures fitted into 144 × 144, against decoding the same twelve files with
// libjpeg-turbo at full size (default settings, RGB out), in the same run: a
// page's pictures cannot be made smaller before they are read. Goal: the
// conversion costs no more than the decodes alone (ratio ≤ 1).
// goal picture_page: ≤ 1×
#include "crawl/entry.h"
#include "prose.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "photo.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPictures = 12;
constexpr bench_photo::Size kPicture{2000, 1500};
constexpr std::size_t kTextBytes = 227u << 10;

struct Book {
    fs::path dir;
    std::string path;
    std::vector<Bytes> pictures;
    Book() {
        dir = fs::temp_directory_path() / ("qr-picture-page-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // One photograph, its colours turned a little for each file so that no two files are the same.
        const Bytes rgb = bench_photo::photo(kPicture);
        std::string page = "<html><head><title>A book</title></head><body>\n";
        const std::size_t per_picture = kTextBytes / kPictures;
        for (int i = 0; i < kPictures; ++i) {
            Bytes turned = rgb;
            for (std::size_t j = static_cast<std::size_t>(i % 3); j < turned.size(); j += 3)
                turned[j] = static_cast<std::uint8_t>(turned[j] ^ (i * 8));
            pictures.push_back(bench_photo::encode_jpeg(turned, kPicture));
            const std::string name = "picture" + std::to_string(i) + ".jpg";
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(pictures.back().data()),
                       static_cast<std::streamsize>(pictures.back().size()));
            page += "<h2>Chapter " + std::to_string(i + 1) + "</h2>\n<p><img src=\"" + name + "\" alt=\"plate\"></p>\n";
            for (std::size_t start = page.size(); page.size() - start < per_picture;)
                page += "<p>" + bench_support::prose(900, static_cast<std::uint32_t>(page.size())) + "</p>\n";
        }
        page += "</body></html>\n";
        path = (dir / "book.html").string();
        std::ofstream(path, std::ios::binary) << page;
        const auto r = crawl::convert_path(path);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::abort();
        }
    }
    ~Book() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Book& book() {
    static const Book b;
    return b;
}

void BM_Subject(benchmark::State& state) {
    const Book& b = book();
    for (auto _ : state) {
        auto r = crawl::convert_path(b.path);
        if (!r) state.SkipWithError("refused");
        benchmark::DoNotOptimize(r);
    }
}

void BM_Baseline(benchmark::State& state) {
    const Book& b = book();
    for (auto _ : state) {
        for (const Bytes& file : b.pictures) {
            const Bytes out = bench_photo::decode_jpeg(file, [](std::size_t n) { return Bytes(n); });
            benchmark::DoNotOptimize(out.data());
        }
    }
}

BENCHMARK(BM_Subject)->Name("picture_page/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("picture_page/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
