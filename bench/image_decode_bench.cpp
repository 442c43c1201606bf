// Decoding the pictures of a page, where the user waits for them: the
// converter's JPEG, PNG, GIF and BMP readers against libjpeg-turbo (default
// settings, RGB out), libpng's simplified reader (RGB out) and giflib (first
// frame, mapped through its colour table) on the same files, and the BMP
// reader against a memcpy of its output. Each side makes its output buffer in
// every iteration, as a decode must, from the same allocator. Items are pixels;
// faults are page faults per decode.
#include <benchmark/benchmark.h>

#include "conv/bmp_in.h"
#include "conv/gif_in.h"
#include "conv/jpeg_in.h"
#include "conv/png_in.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "photo.h"

namespace {

using namespace bench_photo;

using Bytes = std::vector<std::uint8_t>;

// Output callback for EGifOpen: appends each chunk to the byte vector passed as user data and
// reports all n bytes written.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// 3-3-2 colour cube, no dithering.
Bytes encode_gif(const Bytes& rgb, Size s) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, gif_write, &error);
    // Entry i splits as 3 red bits, 3 green bits and 2 blue bits, scaled to 0..255. For example, i
    // = 37 gives red 1×255/7 = 36, green ((37>>2)&7) = 1 → 36, and blue 37&3 = 1 → 85.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
        map->Colors[i] = {static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                          static_cast<GifByteType>((i & 3) * 255 / 3)};
    }
    EGifPutScreenDesc(gif, static_cast<int>(s.width), static_cast<int>(s.height), 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(s.width), static_cast<int>(s.height), false, nullptr);
    std::vector<GifPixelType> line(s.width);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const std::uint8_t* p = &rgb[3 * (std::size_t{y} * s.width + x)];
            // Keeps the top 3 bits of red and green and the top 2 of blue. For example, (200, 100,
            // 50) gives 6<<5 | 3<<2 | 0 = 204.
            line[x] = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        }
        EGifPutLine(gif, line.data(), static_cast<int>(s.width));
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

// Writes the low n bytes of v at `at`, least significant first, as BMP headers store integers.
void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes encode_bmp(const Bytes& rgb, Size s) {
    // Each row is padded to a multiple of 4 bytes. Width 640 gives 1920 bytes, while width 641
    // gives 1923 + 3 = 1926, masked to 1924.
    const std::size_t stride = (3 * std::size_t{s.width} + 3) & ~std::size_t{3};
    // 54 bytes is the 14-byte file header plus the 40-byte info header. Fields not written stay
    // zero, including the compression field, which means uncompressed.
    Bytes file(54 + stride * s.height);
    file[0] = 'B';
    file[1] = 'M';
    put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    put_le(file, 10, 54, 4);
    put_le(file, 14, 40, 4);
    put_le(file, 18, s.width, 4);
    // A positive height marks the rows as stored bottom-up, hence the flipped row index below.
    put_le(file, 22, s.height, 4);
    put_le(file, 26, 1, 2);
    put_le(file, 28, 24, 2);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        std::uint8_t* row = &file[54 + stride * (s.height - 1 - y)];
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const std::uint8_t* p = &rgb[3 * (std::size_t{y} * s.width + x)];
            // BMP stores each pixel as blue, green, red.
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return file;
}

enum class Format { JpegBaseline, JpegProgressive, Png, Gif, Bmp };

const Bytes& file_of(Format f, Size s) {
    // Files are cached by format and width only, so the sizes in use must differ in width. Each
    // file is encoded once, outside any timing.
    static std::map<std::pair<int, std::uint32_t>, Bytes> files;
    auto& file = files[{static_cast<int>(f), s.width}];
    if (file.empty()) {
        const Bytes rgb = photo(s);
        switch (f) {
            case Format::JpegBaseline: file = encode_jpeg(rgb, s, false); break;
            case Format::JpegProgressive: file = encode_jpeg(rgb, s, true); break;
            case Format::Png: file = encode_png(rgb, s); break;
            case Format::Gif: file = encode_gif(rgb, s); break;
            case Format::Bmp: file = encode_bmp(rgb, s); break;
        }
    }
    return file;
}

// Page faults so far: fresh pages cost a large part of a big picture's time.
std::int64_t page_faults() {
    // Counts minor and major page faults of the whole process since it started.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// Items are pixels per decode. The fault counter divides the faults of the whole loop by the
// iteration count.
void count(benchmark::State& state, Size s, std::int64_t faults_before) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * s.width * s.height);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(page_faults() - faults_before),
                                                  benchmark::Counter::kAvgIterations);
}

// ---- the converter's readers ----------------------------------------------------

void subject(benchmark::State& state, Format f, Size s) {
    const Bytes& file = file_of(f, s);
    // Sampled before the loop, so faults taken in the first decode count too.
    const std::int64_t faults = page_faults();
    for (auto _ : state) {
        // A fresh budget each iteration, so no decode is refused because earlier ones spent it.
        conv::pix::PictureBudget budget;
        // Both JPEG formats fall through to the JPEG reader, which handles baseline and
        // progressive files alike.
        auto r = f == Format::Png   ? conv::png_in::decode(file, budget)
                 : f == Format::Gif ? conv::gif_in::decode(file, budget)
                 : f == Format::Bmp ? conv::bmp_in::decode(file, budget)
                                    : conv::jpeg_in::decode(file, budget);
        if (!r) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(r->plane(0));
    }
    count(state, s, faults);
}

// ---- the baselines --------------------------------------------------------------

// The baselines' output comes from the allocator the converter's planes come
// from, so that both sides pay the same for fresh pages.
using Output = conv::pix::PictureBuffer;

// One budget shared by every baseline allocation. If an allocation is refused, the run aborts,
// since a baseline without output measures nothing.
Output output(std::size_t bytes) {
    static conv::pix::PictureBudget budget;
    auto b = Output::allocate(budget, bytes);
    if (!b) std::abort();
    return std::move(*b);
}

Output libjpeg_decode(const Bytes& file) { return bench_photo::decode_jpeg(file, output); }

Output libpng_decode(const Bytes& file) {
    // The simplified reader needs a zeroed image with its version set before begin_read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // The format must be set before PNG_IMAGE_SIZE, which depends on it. For example, 640×480 RGB
    // gives 640×480×3 = 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    Output out = output(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use the packed stride, matching the buffer sized above.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    return out;
}

struct GifSource {
    const Bytes* file;
    std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    // Clamps the read to the bytes left, so a read at the end of the file returns 0.
    const std::size_t take = std::min<std::size_t>(n, src->file->size() - src->pos);
    std::memcpy(out, src->file->data() + src->pos, take);
    src->pos += take;
    return static_cast<int>(take);
}

Output giflib_decode(const Bytes& file) {
    GifSource src{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gif_read, &error);
    Output out;
    GifRecordType type;
    // Extensions are skipped whole, sub-block by sub-block. The first image descriptor is decoded
    // and the loop then ends, so only the first frame is timed.
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            DGifGetExtension(gif, &code, &ext);
            while (ext != nullptr) DGifGetExtensionNext(gif, &ext);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        const int w = gif->Image.Width, h = gif->Image.Height;
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        out = output(3 * std::size_t(w) * h);
        std::vector<GifPixelType> line(w);
        for (int y = 0; y < h; ++y) {
            DGifGetLine(gif, line.data(), w);
            std::uint8_t* o = out.data() + 3 * std::size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                // Indices beyond the table's ColorCount take entry 0, so no read goes past the
                // table.
                const GifColorType& c = map->Colors[line[x] < map->ColorCount ? line[x] : 0];
                o[3 * x] = c.Red;
                o[3 * x + 1] = c.Green;
                o[3 * x + 2] = c.Blue;
            }
        }
        break;
    }
    DGifCloseFile(gif, &error);
    return out;
}

void baseline(benchmark::State& state, Format f, Size s) {
    const Bytes& file = file_of(f, s);
    // The BMP reader's output: three planes, copied from where they already are.
    static Bytes planes;
    if (f == Format::Bmp) planes.assign(3 * std::size_t{s.width} * s.height, 7);
    const std::int64_t faults = page_faults();
    for (auto _ : state) {
        // A fresh output each iteration, from the same allocator as the converter's planes.
        Output out;
        switch (f) {
            case Format::JpegBaseline:
            case Format::JpegProgressive: out = libjpeg_decode(file); break;
            case Format::Png: out = libpng_decode(file); break;
            case Format::Gif: out = giflib_decode(file); break;
            case Format::Bmp:
                out = output(planes.size());
                std::memcpy(out.data(), planes.data(), planes.size());
                break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    count(state, s, faults);
}

// Registers a subject and a baseline for the same format and size, named label/subject and
// label/baseline so the two are paired.
#define IMAGE_PAIR(label, format, size)                                                              \
    BENCHMARK_CAPTURE(subject, label, format, size)->Name(#label "/subject")->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(baseline, label, format, size)->Name(#label "/baseline")->Unit(benchmark::kMillisecond)

// Each format is measured at both sizes from the shared photo source.
IMAGE_PAIR(image_jpeg_baseline_640x480, Format::JpegBaseline, kSmall);
IMAGE_PAIR(image_jpeg_baseline_4000x3000, Format::JpegBaseline, kLarge);
IMAGE_PAIR(image_jpeg_progressive_640x480, Format::JpegProgressive, kSmall);
IMAGE_PAIR(image_jpeg_progressive_4000x3000, Format::JpegProgressive, kLarge);
IMAGE_PAIR(image_png_640x480, Format::Png, kSmall);
IMAGE_PAIR(image_png_4000x3000, Format::Png, kLarge);
IMAGE_PAIR(image_gif_640x480, Format::Gif, kSmall);
IMAGE_PAIR(image_gif_4000x3000, Format::Gif, kLarge);
IMAGE_PAIR(image_bmp_memcpy_640x480, Format::Bmp, kSmall);
IMAGE_PAIR(image_bmp_memcpy_4000x3000, Format::Bmp, kLarge);

}  // namespace
